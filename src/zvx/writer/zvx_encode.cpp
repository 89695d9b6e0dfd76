// Record encoders of data and message channels. Each writes straight into the channel's
// buffer; fixed-shape records rely on the 29 bytes of slack past the limit, records of
// variable size measure the room up to the limit first, so nothing is ever written
// beyond the buffer's end.
#include "zvx/writer/zvx_encode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/strformat.h"
#include "msg/msg_format.h"
#include "zvx/format/zvx_debug_log.h"
#include "zvx/format/zvx_dyn.h"
#include "zvx/format/zvx_pools.h"
#include "zvx/writer/zvx_dynlog.h"
#include "zvx/writer/zvx_wbytes.h"
#include "zvx/writer/zvx_winternal.h"

using namespace zvxw;

namespace {

constexpr const char* kSrc = "src/ostrel/zvxEvents";

// The null test has to come first, because the last operand reads through ch. A caller that gets
// past this check can use ch without testing it again.
bool skipAll(const ZvxWrtChannel* ch, int32_t an) { return !ch || an == ZVX_AN_NONE || noOp(ch->file, 1, 2); }

// Bytes that may still be written before the limit.
int64_t room(const ZvxWrtChannel* ch) { return ch->limit - ch->cursor; }

// A channel may have no flush function, and then nothing changes. Callers therefore measure room
// again afterwards instead of assuming an empty buffer.
void flushNow(ZvxWrtChannel* ch)
{
    if (ch->flush)
        ch->flush(ch);
}

// The debug targets are read once per file creation into one process-wide record; its
// address is taken once so the hot path pays a load, not a call.
const Targets& g_targets = targets();

// After a record: the flush once the cursor reached the limit.
inline void done(ZvxWrtChannel* ch)
{
    // The record is already in the buffer at this point, so the cursor may stand past the limit,
    // inside the slack. Flushing here brings it back before the next fixed-shape record is written
    // without a room check.
    if (ch->cursor >= ch->limit && ch->flush)
        ch->flush(ch);
}

bool isTarget(const ZvxWrtChannel* ch, int32_t an)
{
    const Targets& t = g_targets;
    // A negative archive target matches nothing. A channel target of zero or less matches the
    // archive number on whichever channel it appears.
    return t.archive >= 0 && t.archive == an &&
           (t.channel <= 0 || static_cast<uint32_t>(t.channel) == ch->number);
}

void traceRecord(const ZvxWrtChannel* ch, int32_t an, const char* line, const char* atTarget)
{
    if (g_targets.archive < 0 || !isTarget(ch, an))
        return;
    // The line must take its arguments in this order: channel, archive number, time text. The
    // temporary string lives until the call returns, so its pointer stays valid for the whole
    // call.
    zvxiLogMessage(line, ch->number, an, std::to_string(ch->curTime).c_str());
    if (targets().time >= 0 && targets().time == ch->curTime)
        zvxiLogMessage("%s", atTarget);
}

unsigned char* putWord(unsigned char* p, const void* v)
{
    // Copying through memcpy lets v point at any alignment.
    uint32_t w;
    std::memcpy(&w, v, 4);
    return put32(p, w);
}

unsigned char* putDword(unsigned char* p, const void* v)
{
    uint64_t w;
    std::memcpy(&w, v, 8);
    return put64(p, w);
}

// The archive-number field of a, relative to the channel's previous number.
unsigned char* putArchive(unsigned char* p, int32_t d, int w)
{
    // The width w must be the one that went into the opcode, since the field itself does not say
    // how long it is: 0 gives one byte, 1 gives two, anything else four.
    auto u = static_cast<uint32_t>(d);
    if (w == 0)
        return put8(p, u);
    if (w == 1)
        return put16(p, u);
    return put32(p, u);
}

// Lengths up to 254 take one byte. The byte 255 is kept as a marker that a 32-bit length follows,
// so 254 is written in one byte and 255 in five.
unsigned char* putLength(unsigned char* p, uint32_t n)
{
    if (n <= 254)
        return put8(p, n);
    p = put8(p, 255);
    return put32(p, n);
}

// Must agree with putLength, because record lengths and room checks are worked out from it before
// the field is written.
int lengthFieldSize(uint32_t n) { return n <= 254 ? 1 : 5; }

// The tag record itself (no checks); the caller has made room.
void putTag(ZvxWrtChannel* ch, int32_t an, int full)
{
    traceRecord(ch, an, "zvxiWriteTag: ch %d tag on archno %d at time %s\n",
                "zvxiWriteTag: at target time\n");
    // Subtracting as unsigned makes the difference wrap instead of overflowing a signed integer.
    // With previous number 10 and an 13 the record carries 3; while the previous number is still 0
    // it carries the number itself.
    const int32_t d =
        static_cast<int32_t>(static_cast<uint32_t>(an) - static_cast<uint32_t>(ch->prevArchive));
    const int w = zvxArchiveWidth(d);
    unsigned char* p = ch->cursor;
    *p++ = zvxTagOpcode(w, ch->prevArchive == 0, full != 0);
    p = putArchive(p, d, w);
    ch->cursor = p;
    // The next record's difference is taken from this number, so it has to change together with
    // what was written.
    ch->prevArchive = an;
    ch->flags |= ZVXC_DIRTY;
}

// One complete kind-1/kind-3 record that the caller has made room for.
void putByteRange(ZvxWrtChannel* ch, int32_t an, uint8_t kind, int32_t offset, const unsigned char* data,
                  uint32_t n, int full)
{
    putTag(ch, an, full);
    // The outer length covers the kind byte, the four offset bytes, the inner length field and the
    // data: 10 data bytes give 16, and 300 give 310.
    const uint32_t len = n + 5 + static_cast<uint32_t>(lengthFieldSize(n));
    unsigned char* p = putLength(ch->cursor, len);
    p = put8(p, kind);
    p = put32(p, static_cast<uint32_t>(offset));
    p = putLength(p, n);
    if (n)
        std::memcpy(p, data, n);
    ch->cursor = p + n;
}

void putBytes(ZvxWrtChannel* ch, int32_t an, uint8_t kind, const unsigned char* data, uint32_t n, int full)
{
    putTag(ch, an, full);
    // Same layout as putByteRange without the offset, so 10 data bytes give a length of 12.
    const uint32_t len = n + 1 + static_cast<uint32_t>(lengthFieldSize(n));
    unsigned char* p = putLength(ch->cursor, len);
    p = put8(p, kind);
    p = putLength(p, n);
    if (n)
        std::memcpy(p, data, n);
    ch->cursor = p + n;
}

}  // namespace

// An alias into the shared record rather than a copy, so it shows the current target when the
// record is read again.
const int32_t& g_zvxiArchiveTarget = targets().archive;

// Writes a time that was held back in curTime and curDelta. Clearing the flag afterwards makes a
// second call write nothing until a new time is pending.
void zvxiWritePendingTime(ZvxWrtChannel* ch)
{
    if (!ch || (ch->kind != ZVX_DATA_CHANNEL && ch->kind != ZVX_MSG_CHANNEL))
        return;
    if (ch->flags & ZVXC_TIME_PENDING) {
        zvxiWriteTime(ch, ch->curTime, ch->curDelta, 0);
        ch->flags &= ~ZVXC_TIME_PENDING;
    }
}

// Writes one value record whose shape depends on format: 0 to 3 carry 0, 1, 4 or 8 bytes from v, 4
// carries a word from v and one from v2, and 7 to 10 hold the value in the opcode. The pointers
// are read just where the format needs them, so they may be null for 0 and for 7 to 10.
void log_item_value(ZvxWrtChannel* ch, int32_t an, int format, const void* v, const void* v2, int full)
{
    if (skipAll(ch, an))
        return;
    traceRecord(ch, an, "log_item_value: ch %d event on signo %d at time %s\n",
                "log item_value: at target time\n");
    ch->flags |= ZVXC_DIRTY;
    const int32_t d =
        static_cast<int32_t>(static_cast<uint32_t>(an) - static_cast<uint32_t>(ch->prevArchive));
    const int w = zvxArchiveWidth(d);
    const bool first = ch->prevArchive == 0;
    // No room check is needed when the cursor starts below the limit: the longest record is 1
    // opcode byte, 4 archive bytes and 8 value bytes, 13 in all, which the slack can take.
    unsigned char* p = ch->cursor;
    if (format >= 0 && format <= 3) {
        *p++ = zvxValueOpcode(format, w, first, full == ZVX_FULL);
        p = putArchive(p, d, w);
        if (format == 1)
            p = put8(p, *static_cast<const unsigned char*>(v));
        else if (format == 2)
            p = putWord(p, v);
        else if (format == 3)
            p = putDword(p, v);
    } else if (format == 4) {
        *p++ = zvxReg32Opcode(w, first, full == ZVX_FULL);
        p = putArchive(p, d, w);
        p = putWord(p, v);
        p = putWord(p, v2);
    } else if (format >= 7 && format <= 10) {
        *p++ = zvxNetOpcode(format, w, first);
        p = putArchive(p, d, w);
    } else {
        msg_fprintf(MSG_F_ERROR, stderr, "Illegal ZVX format: %d\n", format);
    }
    ch->cursor = p;
    ch->prevArchive = an;
    done(ch);
}

// Leaves out the flush check on purpose of order: the caller still has to add the payload, and a
// flush in between would part the tag from it. The caller ends the record with afterRecord.
void zvxiWriteTag(ZvxWrtChannel* ch, int32_t an, int full)
{
    if (skipAll(ch, an))
        return;
    putTag(ch, an, full);
}

void zvxiLogTagKind(ZvxWrtChannel* ch, int32_t an, uint8_t kind, int full)
{
    if (skipAll(ch, an))
        return;
    putTag(ch, an, full);
    // The payload length is 1 because the kind byte is the whole payload.
    unsigned char* p = put8(ch->cursor, 1);
    ch->cursor = put8(p, kind);
    afterRecord(ch);
}

// Tries one complete record, flushing first if room is short, and splits the data into several
// records when even that is not enough. A negative length writes nothing.
void zvxiLogByteRange(ZvxWrtChannel* ch, int32_t an, uint8_t kind, int32_t offset, int32_t length,
                      const void* data, int full, int32_t elemSize)
{
    if (length < 0 || skipAll(ch, an))
        return;
    // Null data still produces a record, with its kind and offset but zero data bytes.
    if (!data)
        length = 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    const auto n = static_cast<uint32_t>(length);
    // Counts the kind, offset, inner length and data, but not the tag and outer length. Those take
    // at most 5 bytes each and fall into the slack.
    const int64_t whole = int64_t{n} + 5 + lengthFieldSize(n);
    if (room(ch) < whole)
        flushNow(ch);
    if (room(ch) >= whole) {
        putByteRange(ch, an, kind, offset, bytes, n, full);
        afterRecord(ch);
        return;
    }
    // Too long for one buffer: complete records of pieces, each at its own offset.
    const int64_t h = n < 255 ? 6 : 10;
    // An element size of zero or less counts as 1, which allows a cut at any byte and keeps the
    // division below valid.
    const int64_t step = elemSize > 0 ? elemSize : 1;
    uint32_t done = 0;
    while (done < n) {
        // h stands for the kind, offset and inner length field. It is chosen from the whole n, so
        // it is large enough for the shorter pieces too.
        int64_t r = room(ch) - h;
        // With fewer than 16 data bytes left, a flush is better than a tiny piece. If there is
        // still no room for one byte afterwards, the loop ends, as it could make no progress.
        if (r < 16) {
            flushNow(ch);
            r = room(ch) - h;
            if (r < 1)
                return;
        }
        const uint32_t rest = n - done;
        int64_t piece = rest;
        if (piece > r) {
            // Rounds down to whole elements: with 100 bytes of room and 8-byte elements the piece
            // is 96 bytes.
            piece = r / step * step;
            // An element larger than a whole piece is cut inside the element.
            if (piece == 0)
                piece = r;
        }
        const auto pn = static_cast<uint32_t>(piece);
        // Each piece is placed by its own offset: a range starting at 40 with 96 bytes already
        // written continues at 136.
        putByteRange(ch, an, kind, static_cast<int32_t>(static_cast<uint32_t>(offset) + done), bytes + done,
                     pn, full);
        done += pn;
        afterRecord(ch);
    }
}

// Works like zvxiLogByteRange, but the pieces of a long value carry no offset, so their order in
// the channel is what tells where each belongs.
void zvxiLogBytes(ZvxWrtChannel* ch, int32_t an, uint8_t kind, int32_t length, const void* data, int full)
{
    if (length < 0 || skipAll(ch, an))
        return;
    if (!data)
        length = 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    const auto n = static_cast<uint32_t>(length);
    const int64_t whole = int64_t{n} + 1 + lengthFieldSize(n);
    if (room(ch) < whole)
        flushNow(ch);
    if (room(ch) >= whole) {
        putBytes(ch, an, kind, bytes, n, full);
        afterRecord(ch);
        return;
    }
    // Kind byte plus inner length field, again sized for the whole n so that it covers each
    // shorter piece.
    const int64_t h = n < 255 ? 2 : 6;
    uint32_t done = 0;
    while (done < n) {
        int64_t r = room(ch) - h;
        if (r < 16) {
            flushNow(ch);
            r = room(ch) - h;
            if (r < 1)
                return;
        }
        const uint32_t pn = static_cast<uint32_t>(std::min<int64_t>(n - done, r));
        putBytes(ch, an, kind, bytes + done, pn, full);
        done += pn;
        afterRecord(ch);
    }
}

// Carries the archive number in full and leaves prevArchive alone. After a record on 10 and a mark
// on 50, a record on 12 still carries the difference 2.
void zvxiLogNoValueMark(ZvxWrtChannel* ch, int32_t an)
{
    if (skipAll(ch, an))
        return;
    unsigned char* p = put8(ch->cursor, ZVX_OP_ENDLOG);
    ch->cursor = put32(p, static_cast<uint32_t>(an));
    ch->flags |= ZVXC_DIRTY;
    afterRecord(ch);
}

void zvxiPutRecordPrefix(ZvxWrtChannel* ch, uint8_t operand)
{
    if (!ch || noOp(ch->file, 1, 2))
        return;
    unsigned char* p = put8(ch->cursor, ZVX_OP_PREFIX);
    ch->cursor = put8(p, operand);
    ch->flags |= ZVXC_DIRTY;
    afterRecord(ch);
}

void zvxiPutIndexEntry(ZvxWrtChannel* ch, int64_t time, int32_t value)
{
    if (!ch || noOp(ch->file, 1, 2))
        return;
    unsigned char* p = put8(ch->cursor, ZVX_OP_TIME_ABS);
    p = put64(p, static_cast<uint64_t>(time));
    // A value of 255 takes two bytes with its opcode, while 256 needs five.
    if (value < 256) {
        p = put8(p, ZVX_OP_DELTA8);
        p = put8(p, static_cast<uint32_t>(value));
    } else {
        p = put8(p, ZVX_OP_DELTA32);
        p = put32(p, static_cast<uint32_t>(value));
    }
    ch->cursor = p;
    afterRecord(ch);
}

void zvxiLogNetValue(ZvxWrtChannel* ch, int32_t an, uint8_t value, int full)
{
    if (skipAll(ch, an))
        return;
    if (ch->file && (ch->file->encodeEnable & 1)) {
        // Net opcodes have no place for the full flag, unlike value opcodes, so a prefix record
        // announces it. It is written before the format is known and therefore also precedes the
        // byte form.
        if (full == ZVX_FULL)
            zvxiPutRecordPrefix(ch, ZVX_SCAN_KIND_NET);
        // Zero means that the value has no net format, and the byte record below is used instead.
        if (int fmt = zvxNetByteFormat(value)) {
            log_item_value(ch, an, fmt, nullptr, nullptr, full);
            return;
        }
    }
    log_item_value(ch, an, ZVX_FMT_BYTE, &value, nullptr, full);
}

// Answers whether value records can bypass log_item_value. A set archive target rules this out,
// because the direct path does no tracing.
bool zvxiValueRecordsDirect(const ZvxWrtChannel* ch)
{
    return ch && !noOp(ch->file, 1, 2) && g_targets.archive < 0;
}

// Short path for changes that are not full values. Unlike zvxiLogNetValue it does not test ch, so
// the caller must pass a real channel.
void zvxiLogNetChange(ZvxWrtChannel* ch, int32_t an, uint8_t value)
{
    if (an == ZVX_AN_NONE || noOp(ch->file, 1, 2))
        return;
    const int fmt = ch->file && (ch->file->encodeEnable & 1) ? zvxNetByteFormat(value) : 0;
    if (g_targets.archive >= 0) {
        // A debug target may want this record traced: the general path.
        log_item_value(ch, an, fmt ? fmt : ZVX_FMT_BYTE, &value, nullptr, 0);
        return;
    }
    if (fmt) {
        zvxiPutNetRecord(ch, an, fmt);
        return;
    }
    // Repeats the byte case of log_item_value without the trace, so a change to that record's
    // layout has to be made in both places.
    ch->flags |= ZVXC_DIRTY;
    const int32_t d =
        static_cast<int32_t>(static_cast<uint32_t>(an) - static_cast<uint32_t>(ch->prevArchive));
    const int w = zvxArchiveWidth(d);
    unsigned char* p = ch->cursor;
    *p++ = zvxValueOpcode(ZVX_FMT_BYTE, w, ch->prevArchive == 0, false);
    p = putArchive(p, d, w);
    p = put8(p, value);
    ch->cursor = p;
    ch->prevArchive = an;
    done(ch);
}

// Writes one set of count elements at the position given by the indices. The index count is stored
// in a single byte, hence the limit of 255.
void zvxiLogElementSet(ZvxWrtChannel* ch, int32_t an, int indexCount, const int32_t* indices, int32_t count,
                       const void* data, int32_t elemSize, int full)
{
    if (skipAll(ch, an) || indexCount < 0 || indexCount > 255 || count < 0 || elemSize < 0)
        return;
    // The product is taken in 64 bits, since 70000 elements of 70000 bytes would overflow 32. A
    // result above INT32_MAX is dropped whole.
    const int64_t want = int64_t{count} * elemSize;
    if (want > INT32_MAX)
        return;
    auto dlen = static_cast<uint32_t>(data ? want : 0);
    // The 3 or 7 stands for the kind, the index count and a length field of 1 or 5 bytes. Two
    // indices and 16 data bytes make 8 + 16 + 3 = 27.
    auto payloadLen = [&](uint32_t n) { return int64_t{4} * indexCount + n + (n < 255 ? 3 : 7); };
    // Tag (up to 5 bytes) and the length field (up to 5) come on top of the payload.
    auto fits = [&](uint32_t n) { return room(ch) >= payloadLen(n) + 10; };
    if (!fits(dlen)) {
        flushNow(ch);
        if (!fits(dlen)) {
            // The format cannot continue an element set in the next buffer: keep what
            // fits and say what was lost rather than losing it silently.
            int64_t left = room(ch) - 10 - 4 * int64_t{indexCount} - 7;
            // The long form of the length field is assumed, whatever size is kept: 1000 bytes of
            // room and two indices leave 1000 - 10 - 8 - 7 = 975 for data.
            uint32_t keep = left > 0 ? static_cast<uint32_t>(std::min<int64_t>(left, dlen)) : 0;
            msg_fprintf(MSG_F_ERROR, stderr,
                        "Element set of %u bytes cut to %u bytes (channel %u, archive number %d).\n", dlen,
                        keep, ch->number, an);
            dlen = keep;
        }
    }
    if (isTarget(ch, an)) {
        std::string line =
            "ch " + std::to_string(ch->number) + ": DYNARRAYSETELMT: an " + std::to_string(an) + " index[ ";
        for (int i = 0; i < indexCount; ++i)
            line += std::to_string(indices[i]) + " ";
        line += "] = [";
        // Shows the data as 32-bit words whatever the element size; a tail shorter than four bytes
        // is left out.
        for (uint32_t i = 0; i + 4 <= dlen; i += 4) {
            int32_t wv;
            std::memcpy(&wv, static_cast<const unsigned char*>(data) + i, 4);
            line += (i ? ", " : "") + std::to_string(wv);
        }
        line += "] \n";
        zvxiLogMessage("%s", line.c_str());
    }
    // The tag is written after the flush and the cut are settled, so tag and payload stay together
    // in one buffer.
    putTag(ch, an, full);
    unsigned char* p = putLength(ch->cursor, static_cast<uint32_t>(payloadLen(dlen)));
    p = put8(p, ZVX_PAY_ELEMENT_SET);
    p = put8(p, static_cast<uint32_t>(indexCount));
    for (int i = 0; i < indexCount; ++i)
        p = put32(p, static_cast<uint32_t>(indices[i]));
    p = putLength(p, dlen);
    if (dlen)
        std::memcpy(p, data, dlen);
    ch->cursor = p + dlen;
    afterRecord(ch);
}

void zvxiLogDynSerialised(ZvxWrtChannel* ch, int32_t an, const void* value, const type_desc* type, int full)
{
    if (skipAll(ch, an))
        return;
    zvxDynLogSerialised(ch, an, value, type, full);
}

namespace {

// The element type of a dynamic array whose elements are packed C arrays.
bool packedElements(const type_desc* arrayType)
{
    const type_desc* e = arrayType && arrayType->kind == TD_ARRAY ? arrayType->u.elem : nullptr;
    // The mask leaves bit 0x10000 free, so both tests can hold at once; a type with one of the
    // masked bits set is refused.
    return e && td_flag(e, 0x10000) && !(e->flags & 0xFFEEC43Eu);
}

// Counts the unbroken run of flagged array levels from t downwards and stops at the first other
// type. Null gives 0.
int packedDims(const type_desc* t)
{
    int n = 0;
    while (t && t->kind == TD_ARRAY && td_flag(t, 0x10000)) {
        ++n;
        t = t->u.elem;
    }
    return n;
}

}  // namespace

// Elements with more than one packed level are logged as a size record, a start mark and element
// sets, and offset plays no part. Other arrays become a plain byte range.
void zvxiLogDynArray(ZvxWrtChannel* ch, int32_t an, int32_t offset, int32_t length, const void* data,
                     int full, const type_desc* arrayType)
{
    if (skipAll(ch, an))
        return;
    if (packedElements(arrayType) && packedDims(arrayType->u.elem) > 1) {
        // The innermost level is the data of each element set, so it is not counted: three packed
        // levels give 2.
        const uint32_t dims = static_cast<uint32_t>(packedDims(arrayType->u.elem) - 1);
        zvxiWriteTag(ch, an, full);
        unsigned char* p = putLength(ch->cursor, 5);
        p = put8(p, ZVX_PAY_SIZE);
        ch->cursor = put32(p, dims);
        afterRecord(ch);
        zvxiLogTagKind(ch, an, ZVX_PAY_START, full);
        zvxDynLogElementWalk(ch, an, data, length, arrayType, full);
        return;
    }
    const type_desc* e = arrayType && arrayType->kind == TD_ARRAY ? arrayType->u.elem : nullptr;
    // The element size lets a long range be split between elements; without an array type the cut
    // may fall at any byte.
    zvxiLogByteRange(ch, an, ZVX_PAY_ARRAY, offset, length, data, full, e ? e->size : 1);
}

namespace {

// Carries the arguments that stay the same during the walk through the callback's untyped user
// pointer.
struct MdaLog {
    ZvxWrtChannel* ch;
    int32_t an;
    int full;
};

// Turns one innermost array into an element set, with the path of indices that leads to it as its
// position.
void logInnermost(ZvxDynArr* arr, int32_t dims, const int32_t* idx, void* user)
{
    auto* st = static_cast<MdaLog*>(user);
    zvxiLogElementSet(st->ch, st->an, dims, idx, arr->length, arr->data, arr->elemSize, st->full);
}

}  // namespace

void zvxiLogDynMda(ZvxWrtChannel* ch, int32_t an, ZvxDynMda* mda, int full)
{
    if (skipAll(ch, an) || !zvxDynIsMda(mda))
        return;
    if (mda->dims > 0) {
        zvxiLogTagKind(ch, an, ZVX_PAY_START, full);
        zvxiWriteTag(ch, an, full);
        unsigned char* p = putLength(ch->cursor, 5);
        p = put8(p, ZVX_PAY_SIZE);
        ch->cursor = put32(p, static_cast<uint32_t>(mda->dims));
        afterRecord(ch);
        MdaLog st{ch, an, full};
        zvxDynMdaForEach(mda, logInnermost, &st);
        return;
    }
    // No dimensions: the elements are the top array itself.
    const ZvxDynArr& top = mda->top;
    const int64_t bytes = zvxDynArrByteSize(&top);
    // The byte range takes a 32-bit length, so a larger array is not logged at all.
    if (bytes > INT32_MAX)
        return;
    zvxiLogByteRange(ch, an, ZVX_PAY_ARRAY, 0, static_cast<int32_t>(bytes), top.data, full, top.elemSize);
}

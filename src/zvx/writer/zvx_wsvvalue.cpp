// SystemVerilog values for the writer: value ids (a type, a bit offset inside a packed
// value, the data) that callers fill word by word, and logging a whole value into a symbol
// by its type against the symbol's previous value, element by element.
#include <cstring>

#include "base/strformat.h"
#include "hdlvalue/vreg_slice.h"
#include "msg/msg_format.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/writer/zvx_encode.h"
#include "zvx/writer/zvx_logvalue.h"
#include "zvx/writer/zvx_wcalls.h"
#include "zvx/writer/zvx_winternal.h"
#include "zvx/writer/zvx_write.h"
#include "zvx/writer/zvx_wsignals.h"

namespace {

// The text is passed as an argument to "%s", so a percent sign in a message is not read as a
// format.
void error(const char* text) { msg_fprintf(MSG_F_ERROR, stderr, "%s", text); }

// An SV enumeration stands for its base type.
const type_desc* baseOf(const type_desc* td)
{
    if (td && td->kind == TD_VL_ENUM && td->u.p)
        if (const type_desc* b = static_cast<const td_vl_enum_info*>(td->u.p)->base)
            return b;
    return td;
}

// Header and value share one allocation. With bufferBytes above zero the data argument is ignored
// and the id points at the zeroed bytes right behind itself; with zero it only borrows data. A
// borrowed pointer into another id's buffer is therefore valid only as long as that id's block
// lives.
ZvxWrtValueId* newId(type_desc* td, int32_t bitOffset, void* data, size_t bufferBytes)
{
    auto* id = static_cast<ZvxWrtValueId*>(zvxAlloc(sizeof(ZvxWrtValueId) + bufferBytes));
    if (!id)
        return nullptr;
    id->td = td;
    id->bitOffset = bitOffset;
    id->data = data;
    if (bufferBytes) {
        id->data = id + 1;
        std::memset(id->data, 0, bufferBytes);
    }
    return id;
}

bool isPacked(const type_desc* td) { return VL_IS_PACKED_VREG(td); }

// Null yields false, so logByType can pass the innermost element type here without testing it
// first.
bool isUnpackedSvStruct(const type_desc* td)
{
    return td && td->kind == TD_RECORD && td_flag(td, TDF_SV_AGGREGATE) && !isPacked(td);
}

// Both bounds are inclusive, so low 0 and high 7 give 8. Widening to 64 bits before subtracting
// keeps extreme 32-bit bounds from overflowing, and an array of size 0 counts as empty whatever
// its bounds say.
int64_t elementCount(const type_desc* arr)
{
    if (arr->size == 0)
        return 0;
    return int64_t{arr->high.i} - arr->low.i + 1;
}

// The logging mask of one symbol: bits 0 .. bits-1.
struct Mask {
    unsigned char* bytes;
    int64_t bits;
    // Bit 10 is found in byte 1 at position 2. A missing mask or a bit outside the range reads as
    // off, so in mode 0 such an element writes no record.
    bool get(int64_t b) const { return bytes && b >= 0 && b < bits && (bytes[b / 8] >> (b % 8)) & 1u; }
    void set(int64_t b, bool on) const
    {
        // Writes outside the range are dropped, because the mask memory belongs to the caller and
        // ends after the given number of bits.
        if (!bytes || b < 0 || b >= bits)
            return;
        const auto bit = static_cast<unsigned char>(1u << (b % 8));
        bytes[b / 8] = static_cast<unsigned char>(on ? bytes[b / 8] | bit : bytes[b / 8] & ~bit);
    }
};

// What one logging walk shares: the channel, the symbol's numbers and mask, the mode.
struct LogWalk {
    ZvxWrtChannel* ch;
    const uint32_t* an;
    int64_t slots;  // archive numbers available from an
    Mask mask;
    int mode;
};

// Past the end of the symbol's numbers the result is ZVX_AN_NONE, which lets the walk go on
// through a type with more leaves than slots without reading beyond the table.
int32_t numberAt(const LogWalk& w, int64_t leaf)
{
    return leaf >= 0 && leaf < w.slots ? static_cast<int32_t>(w.an[leaf]) : ZVX_AN_NONE;
}

// The scalar step: mask bit e starts, stops, or gates a change record.
void logScalar(const LogWalk& w, int64_t leaf, int64_t e, int format, const void* value, const type_desc* td,
               const char* who)
{
    const int32_t an = numberAt(w, leaf);
    switch (w.mode) {
    case 1:
        // Mode 1 turns the element on and logs its value at once; later mode 0 calls depend on
        // this bit.
        w.mask.set(e, true);
        zvxiLogValue(w.ch, an, format, value, td);
        return;
    case 2:
        // Mode 2 turns the element off, so following mode 0 calls stay silent. The pending time
        // has to go out before the mark, otherwise the mark would precede the time it belongs to.
        // The value itself is not used here.
        w.mask.set(e, false);
        zvxiWritePendingTime(w.ch);
        zvxiLogNoValueMark(w.ch, an);
        return;
    case 0:
        // Mode 0 writes only for elements whose bit is on. The caller has usually filtered out
        // unchanged values by now, as this step compares nothing itself.
        if (w.mask.get(e))
            zvxiLogEvent(w.ch, an, format, value, td, 0, 1);
        return;
    default: msg_fprintf(MSG_F_ERROR, stderr, "Illegal mode in %s: %d\n", who, w.mode);
    }
}

// The marker is the last literal of the enumeration, so the literals in front of it play no part.
// A type with no literals, or with a null last entry, is an ordinary enumeration.
bool isReservedCoverage(const type_desc* td)
{
    if (!td || td->kind != TD_ENUM || !td->u.literals)
        return false;
    const int64_t n = td_range_count(td);
    const char* last = n > 0 ? td->u.literals[n - 1] : nullptr;
    return last && (!std::strcmp(last, td_reserved_func_cov_literal) ||
                    !std::strcmp(last, td_reserved_sva_func_cov_literal));
}

// Covers the coverage markers as well as the assertion and replicator ones; logByType asks
// isReservedCoverage again to tell which value layout to pass.
bool isReservedEnum(const type_desc* td)
{
    if (!td || td->kind != TD_ENUM || !td->u.literals)
        return false;
    const int64_t n = td_range_count(td);
    const char* last = n > 0 ? td->u.literals[n - 1] : nullptr;
    return isReservedCoverage(td) || (last && (!std::strcmp(last, td_reserved_assertion_literal) ||
                                               !std::strcmp(last, td_reserved_replicator_literal)));
}

// The value layout the encoder expects of the coverage enumerations: the literal byte's
// address and a count (0 from here).
struct CoverageValue {
    unsigned char* literal;
    int32_t count;
};

// Declared ahead because the two functions call each other: a record walks its members by type,
// and a member may itself be a record.
void logByType(const LogWalk& w, const type_desc* t, unsigned char* prev, const unsigned char* next,
               int64_t leaf, int64_t e);

void logRecordMembers(const LogWalk& w, const type_desc* rec, unsigned char* prev, const unsigned char* next,
                      int64_t leaf, int64_t e)
{
    if (!rec->u.members)
        return;
    for (uint32_t i = 0; i < td_member_count(rec); ++i) {
        const td_member& m = rec->u.members[i];
        // Members without a type take no numbers; static members live outside the value.
        if (!m.type)
            continue;
        // leaf and e move on by the member's leaf count even when the member is not logged, so
        // later members keep their own numbers and mask bits. With leaf counts 1, 4 and 1 and a
        // static second member, the third is still logged at leaf + 5.
        const int64_t leaves = td_leaf_count(m.type);
        // A member that would reach past the end of the record is passed over, which keeps both
        // prev and next from being read outside the value.
        if (!(m.flags & TD_MEMBER_STATIC) && m.offset >= 0 && m.offset + m.type->size <= rec->size)
            logByType(w, m.type, prev + m.offset, next + m.offset, leaf, e);
        leaf += leaves;
        e += leaves;
    }
}

void logByType(const LogWalk& w, const type_desc* t, unsigned char* prev, const unsigned char* next,
               int64_t leaf, int64_t e)
{
    const char* who = "zvxiWrtSymbolLogScalar";
    const size_t size = t->size > 0 ? static_cast<size_t>(t->size) : 0;
    const int sk = td_storage_kind(t);
    // In mode 0 an unchanged value ends the walk for this whole subtree. Events are exempt because
    // they are logged even when the bytes are equal, and nets because their old value sits in the
    // signal entries rather than in prev. Modes 1 and 2 must go through regardless, since they
    // also change the mask.
    if (w.mode == 0 && sk != TD_EVENT && sk != TD_NET && t->kind != TD_STRING && size &&
        std::memcmp(next, prev, size) == 0)
        return;
    const int format = zvxiFormatBySize(t->size);
    switch (sk) {
    case TD_ENUM:
        if (isReservedEnum(t)) {
            who = "zvxiWrtSymbolLogAssertion";
            if (isReservedCoverage(t)) {
                // Coverage enumerations are passed as a pointer and count instead of the bare
                // byte. The struct lives on the stack, so it is valid only during this logScalar
                // call.
                CoverageValue cv{const_cast<unsigned char*>(next), 0};
                logScalar(w, leaf, e, format, &cv, t, who);
            } else {
                logScalar(w, leaf, e, format, next, t, who);
            }
            std::memcpy(prev, next, size);
            return;
        }
        // An ordinary enumeration is logged like any other scalar.
        [[fallthrough]];
    case TD_SCALAR:
    case TD_INTEGER:
    case TD_PHYS:
    case TD_FLOAT:
    case TD_ACCESS:
    case TD_TIME:
    case TD_REAL:
    case TD_CELL_NET:
    case TD_MAPPED_ENUM:
    case TD_VL_ENUM:
    case TD_TR_ENUM:
    case TD_TR_STATE:
        logScalar(w, leaf, e, format, next, t, who);
        // prev is brought up to date after logging even if the mask suppressed the record, so the
        // next mode 0 call compares with the latest value.
        std::memcpy(prev, next, size);
        return;
    case TD_REG:
    case TD_BIT: {
        // On a start the old value is made equal to the new one before logging, so the pair shows
        // no difference. In mode 0 prev must still hold the old value when the pair is passed on.
        if (w.mode == 1)
            std::memcpy(prev, next, size);
        ZvxValuePair pair{const_cast<unsigned char*>(next), prev};
        // A wide vector is written slice by slice: full slices always as four-state (TD_REG)
        // or two-state words; a changed four-state slice whose b-word stayed is the a-word
        // alone, which is a format-2 record (a format-4 record needs both words).
        const int f = zvxiIsSmallVector(t) ? format : 2;
        logScalar(w, leaf, e, f, &pair, t, who);
        return;
    }
    case TD_ARRAY:
    case TD_STRING: {
        const type_desc* inner = td_innermost_element(t);
        const type_desc* elem = t->u.elem;
        ZvxValuePair pair{const_cast<unsigned char*>(next), prev};
        // Strings and arrays of unpacked structs go out as one record under a single number, with
        // no descent into elements.
        if (t->kind == TD_STRING || isUnpackedSvStruct(inner)) {
            logScalar(w, leaf, e, 1, &pair, t, who);
            return;
        }
        if (inner && inner->kind == TD_REAL) {
            logScalar(w, leaf, e, 3, &pair, t, who);
            return;
        }
        // An array of small vectors is also one record; the format comes from the size of one
        // element, not from that of the array.
        if (inner && (inner->kind == TD_REG || inner->kind == TD_BIT) && zvxiIsSmallVector(inner)) {
            if (w.mode == 1)
                std::memcpy(prev, next, size);
            logScalar(w, leaf, e, zvxiFormatBySize(inner->size), &pair, t, who);
            return;
        }
        if (!elem || elem->size <= 0)
            return;
        const int64_t leaves = td_leaf_count(elem);
        const int64_t n = elementCount(t);
        // Two limits apply: the declared bounds and the array's byte size. With 4-byte elements
        // and a size of 16 the walk stops after four, even if the bounds promise six. Each element
        // starts its numbers a full element's leaf count after the one before.
        for (int64_t i = 0; i < n && (i + 1) * elem->size <= t->size; ++i)
            logByType(w, elem, prev + i * elem->size, next + i * elem->size, leaf + i * leaves, e + i);
        return;
    }
    case TD_NET: {
        // Bit i pairs with the numbers from the last to the first.
        const int64_t width = t->width < size ? t->width : static_cast<int64_t>(size);
        for (int64_t i = 0; i < width; ++i) {
            // For width 4, bit 0 takes the number at leaf + 3 and bit 3 the one at leaf, while the
            // mask bits run forward from e.
            const int64_t at = width - 1 - i;
            ZvxSignalEntry* entry = zvxiSignalAt(numberAt(w, leaf + at));
            auto* cell = entry ? static_cast<unsigned char*>(entry->value) : nullptr;
            // The comparison is made per bit against the signal's own cell. A bit without a cell
            // has nothing to compare with and goes on to logScalar.
            if (cell && *cell == next[i] && w.mode == 0)
                continue;
            // The cell is updated first because the cell's address is what gets logged below.
            if (cell)
                *cell = next[i];
            logScalar(w, leaf + at, e + i, 1, cell ? cell : next + i, t, who);
        }
        return;
    }
    // No comparison and no copy into prev: what counts is that the event happened.
    case TD_EVENT: logScalar(w, leaf, e, 3, next, t, who); return;
    case TD_REF:
    case TD_IREF:
        if (t->u.rec_td)
            logRecordMembers(w, t->u.rec_td, prev, next, leaf, e);
        return;
    case TD_RECORD:
    case TD_TR_ATTR:
    case TD_TR_ATTR_PRV:
    case TD_TR_FIBER:
    case TD_TR_STREAM:
    case TD_TR_STREAM_ARRAY:
        if (isUnpackedSvStruct(t)) {
            ZvxSignalEntry* entry = zvxiSignalAt(numberAt(w, leaf));
            auto* pair = entry ? static_cast<ZvxValuePair*>(entry->value) : nullptr;
            // An unpacked struct is logged from the buffers held by its signal entry; without them
            // there is nothing to log from.
            if (!pair || !pair->cur)
                return;
            // On a start both buffers receive the new value, so the pair begins without a
            // difference.
            if (w.mode == 1 && pair->prev)
                std::memcpy(pair->prev, next, size);
            std::memcpy(pair->cur, next, size);
            logScalar(w, leaf, e, 0, pair, t, who);
            return;
        }
        logRecordMembers(w, t, prev, next, leaf, e);
        return;
    default: msg_fprintf(MSG_F_ERROR, stderr, "Unsupported kind to zvxiWrtSymbolLogObj: %d\n", t->kind);
    }
}

void symbolLogObj(ZvxWrtFile* fp, const type_desc* type, const uint32_t* an, int64_t slots, void* prev,
                  const void* next, void* mask, int64_t maskBits, int e, int mode)
{
    if (!fp || !fp->data || !type || !prev || !next)
        return;
    // This is only reported; the walk below still runs.
    if (an && slots > 0 && zvxw::targets().archive == static_cast<int32_t>(an[0]))
        msg_fprintf(MSG_F_ERROR, stderr, "zvxWrtSymbolLogObj: event on signo %d\n", static_cast<int>(an[0]));
    // Without a number table the slot count becomes 0, so numberAt gives ZVX_AN_NONE for every
    // leaf instead of reading through null.
    LogWalk w{fp->data, an, an ? slots : 0, Mask{static_cast<unsigned char*>(mask), maskBits}, mode};
    logByType(w, type, static_cast<unsigned char*>(prev), static_cast<const unsigned char*>(next), 0, e);
}

// The checks and the walk shared by the two logging calls; valueType is the value's type.
int logSymbolValue(ZvxObj* sym, int mode, const type_desc* symType, const type_desc* valueType,
                   const void* data)
{
    // ObjAsValue(sym) must not be null here; both callers test it beforehand.
    ZvxValueObj* v = ObjAsValue(sym);
    const bool eventKind = sym->kind == 280 || sym->kind == 2113;
    if (!eventKind && (!v->valueBuffer || !data)) {
        error("NULL value for type requiring a value.\n");
        return 1;
    }
    // The types have to agree before the walk, because it reads data using the layout of the
    // symbol's type.
    if (!zvxTypesMatch(symType, valueType)) {
        msg_fprintf(MSG_F_ERROR, stderr, "Type of symbol (%d) and type of value (%d) do not agree.\n",
                    symType ? symType->kind : 0, valueType ? valueType->kind : 0);
        return 1;
    }
    if (!v->valueBuffer || !data)
        return 0;  // an event without a value: nothing to compare
    ZvxValueDesc* vd = v->valueDesc;
    // One slot count limits both the numbers and the mask bits, and the mask starts at bit 0.
    symbolLogObj(zvxiFileOfObj(sym), symType, vd->an, vd->slots, v->valueBuffer, data, v->logMask, vd->slots,
                 0, mode);
    return 0;
}

bool isAlias(const ZvxObj* sym) { return (sym->flags & ZVX_OBJ_PENDING_ALIAS) != 0; }

}  // namespace

extern "C" {

ZvxWrtValueId* zvxWrtCreateValueId(type_desc* type, int flags)
{
    // A type without a size has no buffer to allocate, so no id is made and no message is given.
    if (!type || type->size <= 0)
        return nullptr;
    // Bit 0x100 in flags omits the buffer. Data then stays null, and the setters and
    // zvxWrtAssignValue store nothing through such an id.
    return newId(type, 0, nullptr, (flags & 0x100) ? 0 : static_cast<size_t>(type->size));
}

ZvxWrtValueId* zvxWrtCreateSymbolValueId(ZvxObj* sym)
{
    ZvxValueDesc* vd = ObjGetValueDesc(sym);
    if (!vd || !vd->td || vd->td->size <= 0)
        return nullptr;
    // The id gets a zeroed buffer of its own; the symbol's current value is not copied into it.
    return newId(vd->td, 0, nullptr, static_cast<size_t>(vd->td->size));
}

// A child is a view: it has its own header but shares the parent's data, so writing through the
// child changes the parent's value. The index is a position counted from 0, not a declared array
// index. A parent without data gives a child without data.
ZvxWrtValueId* zvxWrtGetChildValueId(ZvxWrtValueId* vid, int index)
{
    const type_desc* td = vid ? vid->td : nullptr;
    auto illegal = [] {
        error("Illegal value passed to zvxWrtGetChildValueId.\n");
        return static_cast<ZvxWrtValueId*>(nullptr);
    };
    if (!td || index < 0)
        return illegal();
    auto* bytes = static_cast<unsigned char*>(vid->data);
    if (td->kind == TD_ARRAY) {
        type_desc* elem = td->u.elem;
        // A position outside the array would point the child outside the value.
        if (!elem || index >= elementCount(td))
            return illegal();
        if (elem->size <= 0)
            return nullptr;
        // Packed elements need not start on a byte, so the child keeps the parent's data pointer
        // and adds to its bit offset. With 8-bit elements, index 2 under a parent at offset 4
        // starts at bit 20.
        if (isPacked(td))
            return newId(elem, vid->bitOffset + index * static_cast<int32_t>(td_field_bit_width(elem)),
                         vid->data, 0);
        // The product is formed in 64 bits, so a large index cannot wrap around and pass the
        // check.
        if ((int64_t{index} + 1) * elem->size > td->size)
            return illegal();
        return newId(elem, 0, bytes ? bytes + int64_t{index} * elem->size : nullptr, 0);
    }
    if (td->kind == TD_RECORD) {
        if (!td->u.members || static_cast<uint32_t>(index) >= td_member_count(td))
            return illegal();
        const td_member& m = td->u.members[index];
        if (!m.type || m.type->size <= 0)
            return nullptr;
        // In a packed record the member offset is added as bits; in the unpacked case below it is
        // added as bytes.
        if (isPacked(td))
            return newId(m.type, vid->bitOffset + m.offset, vid->data, 0);
        // A static member lives outside the value: no child of this value stands for it.
        if ((m.flags & TD_MEMBER_STATIC) || m.offset < 0 || m.offset + m.type->size > td->size)
            return illegal();
        return newId(m.type, 0, bytes ? bytes + m.offset : nullptr, 0);
    }
    return illegal();
}

// Every path returns the id it was given, also after an error, so callers can chain calls but
// cannot detect a failure from the result.
ZvxWrtValueId* zvxWrtSVIntegerSetValue(ZvxWrtValueId* vid, int index, uint32_t a, uint32_t b)
{
    if (!vid) {
        error("NULL value id passed to zvxWrtSVIntegerSetValue.\n");
        return vid;
    }
    const type_desc* td = baseOf(vid->td);
    const bool wasEnum = vid->td && vid->td->kind == TD_VL_ENUM;
    auto* w = static_cast<uint32_t*>(vid->data);
    if (td && td->kind == TD_REG) {
        if (!w || index < 0)
            return vid;
        if (vid->bitOffset == 0 && wasEnum) {
            // Four-state data interleaves a and b words, 8 bytes per index. Index 1 fills words 2
            // and 3 and so needs a type of at least 16 bytes; beyond that nothing is stored.
            if ((int64_t{index} * 2 + 2) * 4 <= td->size) {
                w[2 * index] = a;
                w[2 * index + 1] = b;
            }
            return vid;
        }
        uint32_t len = td->size > 0 ? (td->width < 32 ? td->width : 32) : 0;
        const uint32_t pair[2] = {a, b};
        if (len)
            vl_insert_field(w + 2 * int64_t{index}, pair, 0, vid->bitOffset, len);
        return vid;
    }
    // Two-state data has one word per index, so b is dropped, and index 1 needs a size of at least
    // 8 bytes.
    if (td && td->kind == TD_BIT) {
        if (vid->bitOffset != 0)
            error("Illegal value passed to zvxWrtSVIntegerSetValue (non-zero offset).\n");
        else if (w && index >= 0 && (int64_t{index} + 1) * 4 <= td->size)
            w[index] = a;
        return vid;
    }
    error("Illegal type passed to zvxWrtSVIntegerSetValue.\n");
    return vid;
}

// There is no index here: the full width is inserted in one call at the id's bit offset, so words
// must hold the entire value.
ZvxWrtValueId* zvxWrtSVVregSetValue(ZvxWrtValueId* vid, const uint32_t* words)
{
    if (!vid) {
        error("NULL value passed to zvxWrtSVVregSetValue.\n");
        return nullptr;
    }
    const type_desc* td = baseOf(vid->td);
    if (td && td->kind == TD_REG) {
        const uint32_t len = td->size > 0 ? td->width : 0;
        if (len && words && vid->data)
            vl_insert_field(static_cast<uint32_t*>(vid->data), words, 0, vid->bitOffset, len);
        return vid;
    }
    if (td && td->kind == TD_BIT)
        return vid;
    error("Illegal value passed to zvxWrtSVVregSetValue.\n");
    return vid;
}

int zvxWrtAssignValue(ZvxWrtValueId* dst, ZvxWrtValueId* src)
{
    if (!dst)
        return zvxReportError(3, "zvxWrtAssignValue: NULL argument: dest"), 1;
    if (!src)
        return zvxReportError(3, "zvxWrtAssignValue: NULL argument: src"), 1;
    const type_desc* dt = baseOf(dst->td);
    const type_desc* st = baseOf(src->td);
    if (!dt || !st) {
        error(dt ? "zvxWrtAssignValue:  Invalid source type (NULL).\n"
                 : "zvxWrtAssignValue:  Invalid destination type (NULL).\n");
        return 1;
    }
    // Kinds are compared after unwrapping enumerations, so an enumeration can be assigned from a
    // value of its base kind.
    if (dt->kind != st->kind) {
        msg_fprintf(MSG_F_ERROR, stderr,
                    "zvxWrtAssignValue:  Destination Type (%d) and source type (%d) do not agree.\n",
                    dt->kind, st->kind);
        return 1;
    }
    // Same kind, yet the sizes may differ: never read past the source.
    const int64_t n = dst->td->size < src->td->size ? dst->td->size : src->td->size;
    if (n > 0 && dst->data && src->data)
        std::memmove(dst->data, src->data, static_cast<size_t>(n));
    return 0;
}

int zvxWrtSVLogValue(ZvxObj* sym, int mode, ZvxWrtValueId* vid)
{
    if (!sym)
        return zvxReportError(3, "zvxWrtSVLogValue: NULL argument: symbolId"), 1;
    if (!vid)
        return zvxReportError(3, "zvxWrtSVLogValue: NULL argument: valueId"), 1;
    // A symbol still flagged as a pending alias logs nothing and reports success, before its type
    // or value is looked at.
    if (isAlias(sym))
        return 0;
    ZvxValueDesc* vd = ObjGetValueDesc(sym);
    if (!ObjAsValue(sym) || !vd || !vd->td) {
        error("Illegal symbolId parameter.\n");
        return 1;
    }
    // Both sides are unwrapped, so an enumeration symbol accepts a value of its base type and the
    // walk follows that base type.
    return logSymbolValue(sym, mode, baseOf(vd->td), baseOf(vid->td), vid->data);
}

int zvxWrtLogValueId(ZvxObj* sym, int mode, ZvxValueId* vid)
{
    if (!sym)
        return error("Illegal symbolId parameter.\n"), 1;
    // The alias test precedes the check of vid, so for such a symbol even a null value id returns
    // 0.
    if (isAlias(sym))
        return 0;
    ZvxValueDesc* vd = ObjGetValueDesc(sym);
    if (!ObjAsValue(sym) || !vd || !vd->td) {
        error("Illegal symbolId parameter.\n");
        return 1;
    }
    if (!vid || !vid->valueDesc || !vid->valueDesc->td) {
        error("Illegal valueId parameter.\n");
        return 1;
    }
    return logSymbolValue(sym, mode, vd->td, baseOf(vid->valueDesc->td), vid->buffer);
}

// The caller must supply one number per leaf of the type, and a mask reaching to bit e + leaves -
// 1. With e = 8 and 4 leaves the walk is confined to 12 mask bits, so two bytes are needed.
void zvxWrtSymbolLogObj(ZvxWrtFile* fp, const type_desc* type, const uint32_t* an, void* prev,
                        const void* next, void* mask, int e, int mode)
{
    const int64_t leaves = type ? td_leaf_count(type) : 0;
    symbolLogObj(fp, type, an, leaves, prev, next, mask, int64_t{e} + leaves, e, mode);
}

ZvxWrtValueId* zvxWrtValueIdSelf(ZvxWrtValueId* vid) { return vid; }

}  // extern "C"

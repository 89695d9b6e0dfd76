// The delivery table of a file: a compact copy of what the scanner needs to deliver a value
// to an archive number whose installed head holds exactly one trigger.
//
// The trigger table of a file points at heads and triggers that lie all over the pack's
// arena; on a file of wide vectors written bit by bit, loading them for every record is
// most of a read. The table keeps one word per archive number: the index of a record
// shared by every number with the same source, callback, client and time buffer whose
// value pointer moves with the number, up or down (the bits of one vector), and the
// net-byte choice of the head's scan kind.
//
// The table mirrors the file's trigger table: it is made again when the trigger epoch
// moved (any change of a trigger table or of a trigger chain counts), and a head's scan
// kind is copied into it wherever the scanner or the positioning sets it
// (zvxiDeliveryNoteKind). Anything the table does not cover reads the heads as before.
#pragma once

#include "zvx/format/zvx_opcodes.h"
#include "zvx/reader/zvx_trigger.h"

#include <cstdint>

/// What the single trigger of the numbers of a record holds.
struct ZvxDeliveryRec {
    ZvxSource* source;
    ZvxTriggerFn callback;
    void* client;
    int64_t* buffer;
    // A number's value pointer: valueBias + the number (step 1) or - the number (step -1);
    // step 0: nothing is stored (no value pointer, or no room).
    uintptr_t valueBias;
    int8_t valueStep;
    // The callback is the event layer's handler: an event whose notice is queued already
    // needs no call (zvxuEventQueued).
    bool eventHandler;
    uint16_t flags;  // the trigger's ZVX_TRIG_FAST bit
    int32_t room;    // the trigger's room
    // The record's numbers when they are one block lo..hi holding no other record's (the
    // bits of a vector): a run of its net records needs no slot but a range test. lo > hi
    // otherwise.
    int32_t lo;
    int32_t hi;
    // What the slots of lo..hi choose (ZVX_DELIVERY_KINDS_*).
    uint8_t kinds;
    // The highest literal position of the numbers' enumeration type, whose values are
    // checked against it (-1: not an enumeration).
    int64_t lastLiteral;
};

/// A record's kinds: every slot of lo..hi without the net byte, every one with it, some
/// of each, or not known since a scan kind changed (the next run looks again).
enum : uint8_t {
    ZVX_DELIVERY_KINDS_NONE,
    ZVX_DELIVERY_KINDS_NET,
    ZVX_DELIVERY_KINDS_MIXED,
    ZVX_DELIVERY_KINDS_UNKNOWN,
};

inline unsigned char* zvxiDeliveryValue(const ZvxDeliveryRec& rec, int32_t an)
{
    const auto n = static_cast<uintptr_t>(an);
    return reinterpret_cast<unsigned char*>(rec.valueStep > 0 ? rec.valueBias + n : rec.valueBias - n);
}

/// A number's word: record index * 2, plus 1 when the head's scan kind is the net kind;
/// 0 when the table does not cover the number (no head, or not one trigger).
using ZvxDeliverySlot = uint32_t;

struct ZvxDelivery {
    uint64_t epoch;    // the trigger epoch the table was made at
    int32_t capacity;  // slots; 0 when the file is not worth a table
    int32_t recCount;
    ZvxDeliveryRec* recs;    // recCount entries, entry 0 unused
    ZvxDeliverySlot* slots;  // capacity entries
};

/// The file's table for the current trigger epoch, made (again) when needed; NULL when
/// memory runs out. A table of capacity 0 means: read the heads.
ZvxDelivery* zvxiDeliveryMake(ZvxFile* f);

inline ZvxDelivery* zvxiFileDelivery(ZvxFile* f)
{
    auto* d = static_cast<ZvxDelivery*>(f->delivery);
    if (d && d->epoch == zvxiTriggerEpoch())
        return d;
    return zvxiDeliveryMake(f);
}

/// A head's scan kind changed: the table follows (a no-op without a table).
inline void zvxiDeliveryNoteKind(ZvxFile* f, int32_t an, const ZvxTriggerHead* h)
{
    auto* d = static_cast<ZvxDelivery*>(f->delivery);
    if (!d || an <= 0 || an >= d->capacity || !d->slots[an])
        return;
    const ZvxDeliverySlot was = d->slots[an];
    const ZvxDeliverySlot now = (was & ~1u) | (h->scanKind == ZVX_SCAN_KIND_NET ? 1u : 0u);
    if (now == was)
        return;
    d->slots[an] = now;
    d->recs[was >> 1].kinds = ZVX_DELIVERY_KINDS_UNKNOWN;
}

/// The kinds of a record's slots lo..hi, looked at again.
uint8_t zvxiDeliveryKinds(const ZvxDelivery* d, const ZvxDeliveryRec& rec);

/// Frees the file's table (closing the file does it too).
void zvxiDeliveryDrop(ZvxFile* f);

/// When files get a table: by the density of their installed heads (the default), always
/// or never (tests compare the two roads). Moves the trigger epoch.
enum ZvxDeliveryMode { ZVX_DELIVERY_BY_DENSITY, ZVX_DELIVERY_ALWAYS, ZVX_DELIVERY_NEVER };
void zvxiDeliverySetMode(ZvxDeliveryMode mode);

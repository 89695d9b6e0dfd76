// The delivery table of a file (zvx_delivery.h).
#include "zvx/reader/zvx_delivery.h"

#include "types/zvx_alloc.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_scan_internal.h"

#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

ZvxDeliveryMode g_mode = ZVX_DELIVERY_BY_DENSITY;

// A table pays when the installed heads are a fair part of the archive numbers: with a
// few heads among many numbers they stay in the caches anyway, and the table would cost
// more memory than the trigger table.
bool worthTable(const ZvxFile* f)
{
    if (g_mode != ZVX_DELIVERY_BY_DENSITY)
        return g_mode == ZVX_DELIVERY_ALWAYS;
    return f->watchFilter.sets > 0 && int64_t{f->watchFilter.sets} * 4 >= f->triggerCapacity;
}

struct RecKey {
    ZvxSource* source;
    ZvxTriggerFn callback;
    void* client;
    int64_t* buffer;
    uintptr_t valueBias;
    int8_t valueStep;  // 0: no value stored
    uint16_t flags;
    int32_t room;
    int64_t lastLiteral;  // zvxscan::literalLimit of the trigger
    bool operator==(const RecKey& o) const
    {
        return source == o.source && callback == o.callback && client == o.client && buffer == o.buffer &&
               valueBias == o.valueBias && valueStep == o.valueStep && flags == o.flags && room == o.room &&
               lastLiteral == o.lastLiteral;
    }
};

struct RecHash {
    size_t operator()(const RecKey& k) const
    {
        auto mix = [](size_t h, uintptr_t v) { return (h ^ v) * 0x9E3779B97F4A7C15ull; };
        size_t h = mix(0, reinterpret_cast<uintptr_t>(k.source));
        h = mix(h, reinterpret_cast<uintptr_t>(k.callback));
        h = mix(h, reinterpret_cast<uintptr_t>(k.client));
        h = mix(h, reinterpret_cast<uintptr_t>(k.buffer));
        h = mix(h, static_cast<uintptr_t>(static_cast<uint32_t>(k.room)) << 16 | k.flags);
        return mix(h, k.valueBias + static_cast<uintptr_t>(k.valueStep));
    }
};

const ZvxTrigger* singleTrigger(const ZvxFile* f, int32_t an)
{
    const auto* h = static_cast<const ZvxTriggerHead*>(f->triggers[an]);
    return h && h->first && !h->first->next ? h->first : nullptr;
}

bool storesValue(const ZvxTrigger* t) { return t->valptr && t->room != 0; }

// The number's key with its value pointer counted up (step 1) or down (step -1) from the
// number: the bits of a vector have consecutive numbers and bytes, in either order.
RecKey keyOf(const ZvxTrigger* t, int32_t an, int step)
{
    const auto flags = static_cast<uint16_t>(t->flags & ZVX_TRIG_FAST);
    const int64_t last = zvxscan::literalLimit(t);
    if (!storesValue(t))
        return RecKey{t->source, t->callback, t->client, t->buffer, 0, 0, flags, t->room, last};
    const auto p = reinterpret_cast<uintptr_t>(t->valptr);
    const auto n = static_cast<uintptr_t>(an);
    return RecKey{
        t->source, t->callback, t->client, t->buffer, step > 0 ? p - n : p + n, static_cast<int8_t>(step),
        flags,     t->room,     last};
}

// The step of a new record: up when the next number's trigger is of the same callback and
// stores one byte further, else down.
int stepOf(const ZvxFile* f, const ZvxTrigger* t, int32_t an)
{
    if (an + 1 >= f->triggerCapacity || !storesValue(t))
        return -1;
    const ZvxTrigger* u = singleTrigger(f, an + 1);
    return u && storesValue(u) && u->client == t->client &&
                   static_cast<const unsigned char*>(u->valptr) ==
                       static_cast<const unsigned char*>(t->valptr) + 1
               ? 1
               : -1;
}

// The table of no slots: the heads are read (noted with the epoch, so that the choice is
// made once per epoch).
ZvxDelivery* emptyTable(ZvxFile* f)
{
    auto* d = static_cast<ZvxDelivery*>(zvxAlloc(sizeof(ZvxDelivery)));
    if (!d)
        return nullptr;
    std::memset(d, 0, sizeof *d);
    d->epoch = zvxiTriggerEpoch();
    f->delivery = d;
    return d;
}

ZvxDelivery* build(ZvxFile* f)
{
    const int32_t n = f->triggerCapacity;
    // Records are numbered from 1; the slot keeps the index shifted by one bit.
    constexpr size_t kMaxRecs = UINT32_MAX / 2;
    std::vector<ZvxDeliveryRec> recs(1);
    std::vector<ZvxDeliverySlot> slots(static_cast<size_t>(n), 0);
    std::unordered_map<RecKey, uint32_t, RecHash> known;
    RecKey lastKey{};
    uint32_t lastRec = 0;
    for (int32_t an = 1; an < n; ++an) {
        const ZvxTrigger* t = singleTrigger(f, an);
        if (!t)
            continue;
        // The record of the number before it, one of either step, or a new one.
        uint32_t rec = 0;
        if (lastRec) {
            const RecKey key = keyOf(t, an, lastKey.valueStep ? lastKey.valueStep : -1);
            if (key == lastKey)
                rec = lastRec;
        }
        for (int step : {-1, 1}) {
            if (rec)
                break;
            const RecKey key = keyOf(t, an, step);
            if (auto it = known.find(key); it != known.end()) {
                rec = it->second;
                lastKey = key;
            }
        }
        if (!rec) {
            if (recs.size() >= kMaxRecs)
                break;
            const RecKey key = keyOf(t, an, stepOf(f, t, an));
            rec = static_cast<uint32_t>(recs.size());
            known.emplace(key, rec);
            recs.push_back(ZvxDeliveryRec{key.source, key.callback, key.client, key.buffer, key.valueBias,
                                          key.valueStep, key.callback == zvxuEventHandler, key.flags,
                                          key.room, an, an, ZVX_DELIVERY_KINDS_UNKNOWN, key.lastLiteral});
            lastKey = key;
        }
        lastRec = rec;
        const auto* h = static_cast<const ZvxTriggerHead*>(f->triggers[an]);
        slots[static_cast<size_t>(an)] = rec * 2 + (h->scanKind == ZVX_SCAN_KIND_NET ? 1 : 0);
        // Numbers come in order: a record stays one block while each of its numbers follows
        // its last one.
        ZvxDeliveryRec& r = recs[rec];
        if (r.lo <= r.hi && r.hi != an) {
            if (r.hi + 1 == an)
                r.hi = an;
            else
                r.lo = 1, r.hi = 0;
        }
    }
    const size_t recBytes = sizeof(ZvxDeliveryRec) * recs.size();
    const size_t head = (sizeof(ZvxDelivery) + alignof(ZvxDeliveryRec) - 1) / alignof(ZvxDeliveryRec) *
                        alignof(ZvxDeliveryRec);
    const size_t bytes = head + recBytes + sizeof(ZvxDeliverySlot) * static_cast<size_t>(n);
    auto* block = static_cast<unsigned char*>(zvxAlloc(bytes));
    if (!block)
        return nullptr;
    auto* d = reinterpret_cast<ZvxDelivery*>(block);
    d->epoch = zvxiTriggerEpoch();
    d->capacity = n;
    d->recCount = static_cast<int32_t>(recs.size());
    d->recs = reinterpret_cast<ZvxDeliveryRec*>(block + head);
    std::memcpy(d->recs, recs.data(), recBytes);
    d->slots = reinterpret_cast<ZvxDeliverySlot*>(block + head + recBytes);
    std::memcpy(d->slots, slots.data(), sizeof(ZvxDeliverySlot) * static_cast<size_t>(n));
    f->delivery = d;
    return d;
}

}  // namespace

uint8_t zvxiDeliveryKinds(const ZvxDelivery* d, const ZvxDeliveryRec& rec)
{
    if (rec.lo > rec.hi)
        return ZVX_DELIVERY_KINDS_MIXED;
    const ZvxDeliverySlot first = d->slots[rec.lo] & 1u;
    for (int32_t an = rec.lo + 1; an <= rec.hi; ++an)
        if ((d->slots[an] & 1u) != first)
            return ZVX_DELIVERY_KINDS_MIXED;
    return first ? ZVX_DELIVERY_KINDS_NET : ZVX_DELIVERY_KINDS_NONE;
}

ZvxDelivery* zvxiDeliveryMake(ZvxFile* f)
{
    zvxiDeliveryDrop(f);
    if (!f->triggers || f->triggerCapacity <= 1 || !worthTable(f))
        return emptyTable(f);
    try {
        if (ZvxDelivery* d = build(f))
            return d;
    } catch (const std::bad_alloc&) {
    }
    // Without memory for a table the heads are read.
    return emptyTable(f);
}

void zvxiDeliveryDrop(ZvxFile* f)
{
    zvxFree(f->delivery);
    f->delivery = nullptr;
}

void zvxiDeliverySetMode(ZvxDeliveryMode mode)
{
    g_mode = mode;
    ++zvxtrig::g_epoch;
}

// The delivery table of a file (zvx_delivery.h).
#include "zvx/reader/zvx_delivery.h"

#include "types/zvx_alloc.h"
#include "zvx/reader/zvx_pack.h"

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
    if (g_mode != ZVX_DELIVERY_BY_DENSITY) return g_mode == ZVX_DELIVERY_ALWAYS;
    return f->watchFilter.sets > 0 && int64_t{f->watchFilter.sets} * 4 >= f->triggerCapacity;
}

struct RecKey {
    ZvxSource* source;
    ZvxTriggerFn callback;
    void* client;
    int64_t* buffer;
    bool operator==(const RecKey& o) const
    {
        return source == o.source && callback == o.callback && client == o.client &&
               buffer == o.buffer;
    }
};

struct RecHash {
    size_t operator()(const RecKey& k) const
    {
        auto mix = [](size_t h, const void* p) {
            return (h ^ reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
        };
        size_t h = mix(0, k.source);
        h = mix(h, reinterpret_cast<const void*>(k.callback));
        h = mix(h, k.client);
        return mix(h, k.buffer);
    }
};

// The table of no slots: the heads are read (noted with the epoch, so that the choice is
// made once per epoch).
ZvxDelivery* emptyTable(ZvxFile* f)
{
    auto* d = static_cast<ZvxDelivery*>(zvxAlloc(sizeof(ZvxDelivery)));
    if (!d) return nullptr;
    std::memset(d, 0, sizeof *d);
    d->epoch = zvxiTriggerEpoch();
    f->delivery = d;
    return d;
}

ZvxDelivery* build(ZvxFile* f)
{
    const int32_t n = f->triggerCapacity;
    std::vector<ZvxDeliveryRec> recs(1);
    std::vector<uint32_t> index(static_cast<size_t>(n), 0);
    std::unordered_map<RecKey, uint32_t, RecHash> known;
    RecKey lastKey{};
    uint32_t lastRec = 0;
    for (int32_t an = 1; an < n; ++an) {
        const auto* h = static_cast<const ZvxTriggerHead*>(f->triggers[an]);
        if (!h || !h->first || h->first->next) continue;
        const ZvxTrigger* t = h->first;
        const RecKey key{t->source, t->callback, t->client, t->buffer};
        uint32_t rec;
        if (lastRec && key == lastKey) {
            rec = lastRec;
        } else {
            auto [it, added] = known.try_emplace(key, static_cast<uint32_t>(recs.size()));
            if (added)
                recs.push_back(ZvxDeliveryRec{key.source, key.callback, key.client, key.buffer,
                                              key.callback == zvxuEventHandler});
            rec = it->second;
            lastKey = key;
            lastRec = rec;
        }
        index[static_cast<size_t>(an)] = rec;
    }
    const size_t recBytes = sizeof(ZvxDeliveryRec) * recs.size();
    const size_t head = (sizeof(ZvxDelivery) + alignof(ZvxDeliveryRec) - 1) / alignof(ZvxDeliveryRec) *
                        alignof(ZvxDeliveryRec);
    const size_t bytes = head + recBytes + sizeof(ZvxDeliverySlot) * static_cast<size_t>(n);
    auto* block = static_cast<unsigned char*>(zvxAlloc(bytes));
    if (!block) return nullptr;
    auto* d = reinterpret_cast<ZvxDelivery*>(block);
    d->epoch = zvxiTriggerEpoch();
    d->capacity = n;
    d->recCount = static_cast<int32_t>(recs.size());
    d->recs = reinterpret_cast<ZvxDeliveryRec*>(block + head);
    std::memcpy(d->recs, recs.data(), recBytes);
    d->slots = reinterpret_cast<ZvxDeliverySlot*>(block + head + recBytes);
    for (int32_t an = 0; an < n; ++an) {
        ZvxDeliverySlot& sl = d->slots[an];
        sl = ZvxDeliverySlot{};
        const uint32_t rec = index[static_cast<size_t>(an)];
        if (!rec) continue;
        const auto* h = static_cast<const ZvxTriggerHead*>(f->triggers[an]);
        const ZvxTrigger* t = h->first;
        sl.value = t->valptr && t->room != 0 ? t->valptr : nullptr;
        sl.rec = rec;
        sl.net = h->scanKind == ZVX_SCAN_KIND_NET;
    }
    f->delivery = d;
    return d;
}

}  // namespace

ZvxDelivery* zvxiDeliveryMake(ZvxFile* f)
{
    zvxiDeliveryDrop(f);
    if (!f->triggers || f->triggerCapacity <= 1 || !worthTable(f)) return emptyTable(f);
    try {
        if (ZvxDelivery* d = build(f)) return d;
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

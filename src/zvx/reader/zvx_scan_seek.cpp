// The scan seek: moves one source forward to a target instant without callbacks, applying
// every value change it passes to the triggers' value slots.
#include "zvx/reader/zvx_scan_internal.h"

#include "types/hdl_value_ops.h"
#include "types/zvx_alloc.h"
#include "types/type_desc.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/format/zvx_value_class.h"
#include "zvx/reader/zvx_delivery.h"
#include "zvx/reader/zvx_stream.h"

#include <cstdio>
#include <new>
#include <utility>
#include <vector>

using namespace zvxscan;

namespace {

bool concerns(const ZvxTrigger* t, const ZvxSource* s, const ZvxChannel* sch)
{
    return t->source == s || (merged(sch) && merged(triggerChannel(t)));
}

ZvxTriggerHead* headFor(ZvxFile* f, int32_t an)
{
    if (!wsfTest(&f->watchFilter, an))
        return nullptr;
    if (an == 0 || static_cast<uint32_t>(an) >= static_cast<uint32_t>(f->triggerCapacity) || !f->triggers)
        return nullptr;
    return static_cast<ZvxTriggerHead*>(f->triggers[an]);
}

// A seek only needs the state each archive number is left in at the target, so the value
// records it passes are folded per archive number (the last value, the last start record's
// kind and the time of the last change) and applied to the triggers once: one store per
// watched number instead of one per record. A store writes as many bytes as its record's
// format holds, so the last record stands for the earlier ones only when it writes as many:
// a record of another width applies what is folded first. So do records that act on the
// triggers otherwise (dynamic operations, ends of logging) and channel switches.
constexpr uint8_t kFoldValue = 0x1;
constexpr uint8_t kFoldStart = 0x2;
constexpr uint8_t kFoldTime = 0x4;

}  // namespace

struct ZvxSeekSlot {
    uint32_t stamp;          // the seek that filled the slot
    uint8_t flags;           // kFold*
    uint8_t opcode;          // the last value record
    uint8_t startKind;       // the last start record's kind operand (0: by format)
    int8_t startFormat;      // and its format (-1: a net record)
    unsigned char value[8];  // the last value record's value bytes as stored in the file
    int64_t time;            // pack time of the last record that was not a start
};

struct ZvxSeekFold {
    uint32_t stamp = 0;
    int32_t capacity = 0;
    int32_t used = 0;
    ZvxSeekSlot* slots = nullptr;
    int32_t* order = nullptr;  // archive numbers with a slot in this seek, first touch first
    uint8_t width[256] = {};   // bytes a store of each opcode's value writes
    // Time buffers written by one application and the time each one got.
    std::vector<std::pair<int64_t*, int64_t>> times;
};

void zvxiSeekFoldRelease(ZvxSeekFold* fold)
{
    if (!fold)
        return;
    zvxFree(fold->slots);
    zvxFree(fold->order);
    delete fold;
}

namespace {

// Bytes a store of the record's value writes (before the slot's room and compact form).
int storeWidth(const OpInfo& op)
{
    if (op.family == F_NET)
        return 1;
    return op.format == 0 ? 0 : op.format == 1 ? 1 : op.format == 2 ? 4 : 8;
}

// The fold of the source, sized for the file's trigger table; NULL (no folding: records
// are applied one by one) when memory runs out.
ZvxSeekFold* foldFor(ZvxSource* s, const ZvxFile* f)
{
    const int32_t capacity = f->triggerCapacity;
    if (capacity <= 0 || !f->triggers)
        return nullptr;
    ZvxSeekFold* fold = s->seekFold;
    if (!fold) {
        fold = new (std::nothrow) ZvxSeekFold;
        if (!fold)
            return nullptr;
        const OpInfo* ops = opTable();
        for (int i = 0; i < 256; ++i)
            fold->width[i] = static_cast<uint8_t>(storeWidth(ops[i]));
        s->seekFold = fold;
    }
    if (fold->capacity < capacity) {
        auto* slots =
            static_cast<ZvxSeekSlot*>(zvxAlloc(sizeof(ZvxSeekSlot) * static_cast<size_t>(capacity)));
        auto* order = static_cast<int32_t*>(zvxAlloc(sizeof(int32_t) * static_cast<size_t>(capacity)));
        if (!slots || !order) {
            zvxFree(slots);
            zvxFree(order);
            return nullptr;
        }
        std::memset(slots, 0, sizeof(ZvxSeekSlot) * static_cast<size_t>(capacity));
        zvxFree(fold->slots);
        zvxFree(fold->order);
        fold->slots = slots;
        fold->order = order;
        fold->capacity = capacity;
        fold->stamp = 0;
    }
    if (++fold->stamp == 0) {
        // The stamps wrapped: no slot may look filled by this seek.
        for (int32_t i = 0; i < fold->capacity; ++i)
            fold->slots[i].stamp = 0;
        fold->stamp = 1;
    }
    fold->used = 0;
    return fold;
}

void foldApplyOne(ZvxSeekFold* fold, ZvxSeekSlot& sl, int32_t an, ZvxSource* s, ZvxChannel* sch);

void foldRecord(ZvxSeekFold* fold, int32_t an, unsigned opcode, const unsigned char* vp, int vbytes,
                bool isStart, int pending, const OpInfo& op, int64_t time, ZvxSource* s, ZvxChannel* sch)
{
    ZvxSeekSlot& sl = fold->slots[an];
    // The flags are put together here and stored once.
    uint8_t flags = 0;
    if (sl.stamp != fold->stamp) {
        sl.stamp = fold->stamp;
        fold->order[fold->used++] = an;
    } else {
        flags = sl.flags;
        if ((flags & kFoldValue) && fold->width[sl.opcode] != fold->width[opcode]) {
            foldApplyOne(fold, sl, an, s, sch);
            flags = 0;
        }
    }
    if (isStart) {
        flags |= kFoldStart;
        sl.startKind = static_cast<uint8_t>(pending >= 0 ? pending : 0);
        sl.startFormat = static_cast<int8_t>(op.family == F_NET ? -1 : op.format);
    } else {
        flags |= kFoldTime;
        sl.time = time;
    }
    sl.flags = static_cast<uint8_t>(flags | kFoldValue);
    sl.opcode = static_cast<uint8_t>(opcode);
    switch (vbytes) {
    case 1: sl.value[0] = vp[0]; break;
    case 4: std::memcpy(sl.value, vp, 4); break;
    case 8: std::memcpy(sl.value, vp, 8); break;
    default: break;
    }
}

// Applies one archive number's folded records as the records themselves would have been.
// The last-event times are noted in fold->times and written by foldTimes: a handle's time
// buffer is shared by its slots, and the latest time among them must win.
void foldApplyOne(ZvxSeekFold* fold, ZvxSeekSlot& sl, int32_t an, ZvxSource* s, ZvxChannel* sch)
{
    ZvxFile* f = sch->file;
    const uint8_t flags = sl.flags;
    sl.flags = 0;
    if (!(flags & kFoldValue))
        return;
    if (an <= 0 || an >= f->triggerCapacity || !f->triggers)
        return;
    auto* h = static_cast<ZvxTriggerHead*>(f->triggers[an]);
    if (!h)
        return;
    if (flags & kFoldStart) {
        if (sl.startKind)
            h->scanKind = sl.startKind;
        else
            zvxiScanSeekKind(&h->scanKind, 0, sl.startFormat);
        zvxiDeliveryNoteKind(f, an, h);
    }
    const OpInfo& op = opTable()[sl.opcode];
    Value v{};
    if (op.family == F_NET) {
        v.format = 1;
        v.bytes[0] = h->scanKind == ZVX_SCAN_KIND_NET ? op.netByte : 0;
    } else {
        decodeValue(sl.value, op.format, v);
    }
    const bool timed = flags & kFoldTime;
    for (ZvxTrigger* t = h->first; t; t = t->next) {
        if (!concerns(t, s, sch))
            continue;
        storeValue(t, v);
        t->flags |= ZVX_TRIG_ACTIVE;
        if (timed && t->buffer) {
            *t->buffer = sl.time;
            try {
                fold->times.emplace_back(t->buffer, sl.time);
            } catch (const std::bad_alloc&) {
                // Without memory the buffer keeps the time written last.
            }
        }
    }
}

// Times never go back between two applications of the whole fold (see seekRecords), so
// the latest time a buffer got since the last one is the largest.
void foldTimes(ZvxSeekFold* fold)
{
    for (const auto& [buffer, time] : fold->times)
        if (*buffer < time)
            *buffer = time;
    fold->times.clear();
}

// Applies every folded record and empties the fold.
void foldApplyAll(ZvxSeekFold* fold, ZvxSource* s, ZvxChannel* sch)
{
    if (!fold)
        return;
    const ZvxFile* f = sch->file;
    void* const* table = f->triggers;
    const int32_t capacity = table ? f->triggerCapacity : 0;
    const int32_t n = fold->used;
    for (int32_t i = 0; i < n; ++i) {
        // Heads and their triggers lie apart in memory: ask for them some numbers ahead.
        if (i + 8 < n && fold->order[i + 8] < capacity)
            __builtin_prefetch(table[fold->order[i + 8]]);
        if (i + 4 < n && fold->order[i + 4] < capacity)
            if (auto* ahead = static_cast<const ZvxTriggerHead*>(table[fold->order[i + 4]]))
                __builtin_prefetch(ahead->first);
        const int32_t an = fold->order[i];
        ZvxSeekSlot& sl = fold->slots[an];
        foldApplyOne(fold, sl, an, s, sch);
        sl.stamp = 0;
    }
    foldTimes(fold);
    fold->used = 0;
}

// Applies one number's folded records ahead of a record that acts on its triggers.
void foldApplyNumber(ZvxSeekFold* fold, int32_t an, ZvxSource* s, ZvxChannel* sch)
{
    if (!fold || an <= 0 || an >= fold->capacity)
        return;
    ZvxSeekSlot& sl = fold->slots[an];
    if (sl.stamp != fold->stamp)
        return;
    // The slot stays on the order list; with no flags left it applies nothing again. The
    // times it wrote stay noted: a buffer shared with numbers applied later must end with
    // the latest time of the seek.
    foldApplyOne(fold, sl, an, s, sch);
}

int seekRecords(ZvxSource* s, int64_t target, int32_t targetDelta, ZvxSeekFold* fold, int64_t& tests,
                int64_t& hits)
{
    ZvxParcelCursor* c = s->cursor;
    const unsigned char* p = c->blockPos;
    const unsigned char* end = c->blockEnd;
    int32_t prevAn = s->prevAn;
    const OpInfo* ops = opTable();
    bool cpMode = false;
    int pendingKind = -1;
    bool startFlag = false;
    auto stopAt = [&](const unsigned char* at) {
        c->blockPos = const_cast<unsigned char*>(at);
        s->prevAn = prevAn;
    };
    auto corrupt = [&]() {
        corruptSource(s);
        return 0;
    };
    for (;;) {
        ZvxChannel* sch = c->channel;
        ZvxFile* f = sch->file;
        if (!p || p >= end)
            return 0;
        const OpInfo& op = ops[*p];
        const int64_t room = end - p - 1;
        switch (op.family) {
        case F_INVALID: return corrupt();
        case F_VALUE:
        case F_REG32:
        case F_NET: {
            const int vbytes = op.family == F_NET ? 0 : valueBytes(op.format);
            if (room < op.anBytes + vbytes)
                return corrupt();
            const unsigned opcode = *p;  // held as a full word (a byte spill stalls the loop)
            const int32_t an = readAn(p + 1, op, prevAn);
            prevAn = an;
            const unsigned char* vp = p + 1 + op.anBytes;
            p = vp + vbytes;
            const bool isStart = op.startlog || startFlag;
            const int pending = pendingKind;
            startFlag = false;
            pendingKind = -1;
            if (fold) {
                // This record and the value records right after it (no prefix between
                // them, so only their opcodes make them starts) in one loop.
                const uint64_t watched = f->watchFilter.bits;
                const OpInfo* o = &op;
                unsigned code = opcode;
                int32_t number = an;
                const unsigned char* value = vp;
                int width = vbytes;
                bool start = isStart;
                int kind = pending;
                for (;;) {
                    tests += 1;
                    if ((watched >> wsfBit(number)) & 1) {
                        hits += 1;
                        if (number > 0 && number < fold->capacity)
                            foldRecord(fold, number, code, value, width, start, kind, *o, s->packTime, s,
                                       sch);
                    }
                    if (p >= end)
                        break;
                    const OpInfo& next = ops[*p];
                    if (next.family != F_VALUE && next.family != F_REG32 && next.family != F_NET)
                        break;
                    const int nextWidth = next.family == F_NET ? 0 : valueBytes(next.format);
                    if (end - p - 1 < next.anBytes + nextWidth)
                        break;  // the main loop reports it
                    o = &next;
                    code = *p;
                    number = readAn(p + 1, next, prevAn);
                    prevAn = number;
                    value = p + 1 + next.anBytes;
                    width = nextWidth;
                    p = value + width;
                    start = next.startlog;
                    kind = -1;
                }
                continue;
            }
            ZvxTriggerHead* h = headFor(f, an);
            if (!h)
                continue;
            if (isStart) {
                zvxiScanSeekKind(&h->scanKind, pending >= 0 ? pending : 0,
                                 op.family == F_NET ? -1 : op.format);
                zvxiDeliveryNoteKind(f, an, h);
            }
            Value v{};
            if (op.family == F_NET) {
                v.format = 1;
                v.bytes[0] = h->scanKind == ZVX_SCAN_KIND_NET ? op.netByte : 0;
            } else {
                decodeValue(vp, op.format, v);
            }
            for (ZvxTrigger* t = h->first; t; t = t->next) {
                if (!concerns(t, s, sch))
                    continue;
                storeValue(t, v);
                t->flags |= ZVX_TRIG_ACTIVE;
                if (!isStart && t->buffer)
                    *t->buffer = s->packTime;
            }
            continue;
        }
        case F_TAG: {
            if (room < op.anBytes + 1)
                return corrupt();
            const int32_t an = readAn(p + 1, op, prevAn);
            const unsigned char* lp = p + 1 + op.anBytes;
            int64_t length = *lp;
            const unsigned char* payload = lp + 1;
            if (length == 255) {
                if (end - payload < 4)
                    return corrupt();
                length = be32(payload);
                payload += 4;
            }
            if (end - payload < length)
                return corrupt();
            prevAn = an;
            p = payload + length;
            if (op.startlog) {
                startFlag = false;
                pendingKind = -1;
            }
            ZvxTriggerHead* h = headFor(f, an);
            if (!h)
                continue;
            foldApplyNumber(fold, an, s, sch);
            auto apply = zvxiReaderHooks()->scanApplyDynOp;
            for (ZvxTrigger* t = h->first; t; t = t->next) {
                if (!concerns(t, s, sch))
                    continue;
                t->flags |= ZVX_TRIG_ACTIVE;
                if (!apply)
                    continue;
                const int r = apply(payload, length, an, t, 0, ZVX_SEEKONLY);
                if (r)
                    return r == ZVX_ABORT_SCAN ? 1 : 0;
            }
            continue;
        }
        case F_ENDLOG: {
            if (room < 4)
                return corrupt();
            const auto an = static_cast<int32_t>(be32(p + 1));
            p += 5;
            foldApplyNumber(fold, an, s, sch);
            if (an > 0 && an < f->triggerCapacity && f->triggers)
                if (auto* h = static_cast<ZvxTriggerHead*>(f->triggers[an]))
                    for (ZvxTrigger* t = h->first; t; t = t->next)
                        if (concerns(t, s, sch))
                            t->flags &= static_cast<uint16_t>(~ZVX_TRIG_ACTIVE);
            continue;
        }
        case F_MESSAGE: {
            auto fn = zvxiReaderHooks()->skipMessage;
            if (!fn)
                return 0;
            const int64_t length = fn(s, p + 1, end);
            if (length < 4 || length > room)
                return corrupt();
            p += 1 + length;
            continue;
        }
        case F_STEP:
        case F_TIME: {
            if (room < op.operand)
                return corrupt();
            const uint64_t operand = op.operand == 1   ? p[1]
                                     : op.operand == 2 ? be16(p + 1)
                                     : op.operand == 4 ? be32(p + 1)
                                                       : be64(p + 1);
            const auto newTime = static_cast<int64_t>(
                op.family == F_STEP ? static_cast<uint64_t>(s->srcTime) + operand : operand);
            p += 1 + op.operand;
            if (c->nextChannel && newTime > c->switchTime) {
                foldApplyAll(fold, s, sch);
                zvxiChannelSwitch(c);
                s->atCheckpointBlock = 0;
                if (!c->blockPos)
                    return 0;
                p = c->blockPos;
                end = c->blockEnd;
                continue;
            }
            const auto newPackTime =
                static_cast<int64_t>(static_cast<uint64_t>(newTime) - static_cast<uint64_t>(s->offset));
            // Folded times must not go back (the latest is taken as the largest).
            if (newPackTime < s->packTime)
                foldApplyAll(fold, s, sch);
            s->srcTime = newTime;
            s->packTime = newPackTime;
            s->delta = 0;
            if (!cpMode && (newTime > target || (newTime == target && targetDelta < 1))) {
                stopAt(p);
                return 1;
            }
            continue;
        }
        case F_DELTA: {
            if (room < op.operand)
                return corrupt();
            const auto value = static_cast<int32_t>(op.operand == 1 ? p[1] : be32(p + 1));
            p += 1 + op.operand;
            s->delta = value;
            if (!cpMode && s->srcTime == target && value >= targetDelta) {
                stopAt(p);
                return 1;
            }
            continue;
        }
        case F_BLOCK_END:
            s->atCheckpointBlock = 0;
            if (!zvxiNextBlock(c))
                return brokeOff(s) ? corrupt() : 0;
            p = c->blockPos;
            end = c->blockEnd;
            continue;
        case F_NEXT_CHECKPOINT: {
            s->atCheckpointBlock = 0;
            ZvxCheckpt* cp = c->checkpoint ? c->checkpoint->newer : nullptr;
            if (!cp)
                return 0;
            c->checkpoint = cp;
            zvxiCursorSetPosition(c, cp->position2);
            if (!zvxiNextBlock(c))
                return brokeOff(s) ? corrupt() : 0;
            p = c->blockPos;
            end = c->blockEnd;
            continue;
        }
        case F_DATA_END: stopAt(p); return 0;
        case F_CP_START:
            cpMode = true;
            ++p;
            continue;
        case F_CP_END: {
            const bool wasCp = cpMode;
            cpMode = false;
            ++p;
            if (f->version < ZVX_V_PIECES)
                continue;
            if (!wasCp || !s->atCheckpointBlock || !c->checkpoint)
                return corrupt();
            s->atCheckpointBlock = 0;
            zvxiCursorSetPosition(c, c->checkpoint->position2);
            if (!zvxiNextBlock(c))
                return brokeOff(s) ? corrupt() : 0;
            p = c->blockPos;
            end = c->blockEnd;
            continue;
        }
        case F_SET_AN:
            if (room < 4)
                return corrupt();
            prevAn = static_cast<int32_t>(be32(p + 1));
            p += 5;
            continue;
        case F_NOP: ++p; continue;
        case F_PREFIX:
            if (room < 1)
                return corrupt();
            pendingKind = p[1];
            startFlag = true;
            p += 2;
            continue;
        }
    }
}

bool beforeSigned(int64_t t1, int32_t d1, int64_t t2, int32_t d2) { return t1 < t2 || (t1 == t2 && d1 < d2); }

void seekStoreWave(ZvxTrigger* t, const ZvxStreamEvent* ev, const type_desc* type, int kind)
{
    void* to = t->valptr;
    switch (kind) {
    case TD_ENUM:
    case TD_NET: std::memcpy(to, &ev->value, 1); return;
    case TD_SCALAR:
    case TD_INTEGER:
    case TD_PHYS: std::memcpy(to, &ev->value, 4); return;
    case TD_FLOAT:
    case TD_ACCESS:
    case TD_TIME:
    case TD_REAL:
    case TD_EVENT:
    case TD_REF: std::memcpy(to, &ev->value, 8); return;
    case TD_REG:
    case TD_BIT:
    case TD_VL_ENUM: {
        if (!ev->value.p || type->size <= 0)
            return;
        size_t n = static_cast<size_t>(type->size);
        if ((ev->flags & ZVX_EV_OWNED) && static_cast<size_t>(ev->length) < n)
            n = static_cast<size_t>(ev->length);
        std::memcpy(to, ev->value.p, n);
        return;
    }
    case TD_VINTERFACE:
    case TD_STRING:
        svstring_assign(static_cast<SvString*>(to), static_cast<const char*>(ev->value.p));
        return;
    default:
        std::fprintf(stderr, "**ERROR: zvxscan error: TD kind %d not supported in zvxiScanSeek.\n", kind);
    }
}

int seekWave(ZvxSource* s, int64_t target, int32_t targetDelta)
{
    ZvxStream* st = s->stream;
    ZvxStreamEvent* ev = st ? st->events : nullptr;
    for (; ev && beforeSigned(ev->time, ev->delta, target, targetDelta); ev = ev->next) {
        ZvxTriggerHead* h =
            (ev->wave > 0 && ev->wave < st->tableSize && st->waveTable) ? st->waveTable[ev->wave] : nullptr;
        if (!h)
            continue;
        if (ev->flags & ZVX_EV_ABSENT) {
            h->flags |= ZVX_HEAD_ACTIVE | ZVX_HEAD_ABSENT;
        } else if (ev->flags & ZVX_EV_BYTE) {
            h->flags = static_cast<uint16_t>((h->flags & ~ZVX_HEAD_ABSENT) | ZVX_HEAD_ACTIVE);
        } else if (ev->flags & ZVX_EV_HOLD) {
            if (ev->time != target)
                h->flags &= static_cast<uint16_t>(~(ZVX_HEAD_ACTIVE | ZVX_HEAD_ABSENT));
        } else {
            h->flags = static_cast<uint16_t>((h->flags & ~ZVX_HEAD_ABSENT) | ZVX_HEAD_ACTIVE);
            const type_desc* type = h->wave ? h->wave->type : nullptr;
            const int kind = waveKind(type);
            for (ZvxTrigger* t = h->first; t; t = t->next) {
                if (!t->invalidPtr)
                    zvxReportError(ZVX_ERR_ASSERT,
                                   "./tkgui/zvxscan(%d) Internal assertion: trig->invalidPtr != NULL",
                                   __LINE__);
                if (!t->valptr)
                    zvxReportError(ZVX_ERR_ASSERT,
                                   "./tkgui/zvxscan(%d) Internal assertion: trig->valptr != NULL", __LINE__);
                if (kind == TD_ARRAY || !type)
                    std::fprintf(stderr,
                                 "**ERROR: zvxscan error: TD kind %d not supported in zvxiScanSeek.\n", kind);
                else
                    seekStoreWave(t, ev, type, kind);
            }
        }
    }
    s->event = ev;
    if (!ev) {
        zvxiSourceExhaust(s);
        return 0;
    }
    s->srcTime = ev->time;
    s->packTime = ev->time - s->offset;
    s->delta = ev->delta;
    return 1;
}

}  // namespace

int zvxiScanSeek(ZvxSource* s, int64_t time, int32_t delta)
{
    ZVX_ASSERT(s != nullptr);
    ensureTables();
    if (s->kind == ZVX_SOURCE_WAVE)
        return seekWave(s, time, delta);
    if (!s->cursor || !s->cursor->channel)
        return 0;
    ZvxFile* f = s->cursor->channel->file;
    ZvxSeekFold* fold = foldFor(s, f);
    int64_t tests = 0, hits = 0;
    const int r = seekRecords(s, time, delta, fold, tests, hits);
    foldApplyAll(fold, s, s->cursor->channel);
    f->watchFilter.tests += static_cast<double>(tests);
    f->watchFilter.hits += static_cast<double>(hits);
    return r;
}

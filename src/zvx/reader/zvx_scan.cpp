// The scanner: walks a pack's sources in time order, decodes their record streams and
// delivers every value change to the triggers of its archive number.
//
// A channel source's position is committed only at time and delta records, block changes
// and the end of its data; a scan stopped between two of them resumes at the last
// committed position and decodes (and delivers) the records after it again.
#include "zvx/reader/zvx_scan_internal.h"

#include "types/hdl_value_ops.h"
#include "types/type_desc.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/format/zvx_value_class.h"
#include "zvx/reader/zvx_delivery.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_stream.h"

#include <cstdio>

using namespace zvxscan;

namespace {

constexpr int kGoOn = -1;  // decoding result: back to the main loop

struct Scan {
    ZvxIPack* pack;
    ZvxTimeFn timeFn;
    ZvxTimeFn deltaFn;
    void* client;
    bool replay;  // positioning replay: no callbacks, no counters
    bool cpMode = false;
    int64_t evTime = -1;
    int32_t evDelta = 0;
    int pendingKind = -1;  // opcode 88's kind, -1 when none
    bool startFlag = false;
    ZvxScanHookEntry* hookPos = nullptr;
};

int answer(int r) { return r == ZVX_ABORT_SCAN ? 1 : 0; }

int callFn(ZvxTimeFn fn, void* client, int64_t t, int32_t d)
{
    if (!fn)
        return 0;
    const auto u = static_cast<uint64_t>(t);
    return fn(client, static_cast<uint32_t>(u), static_cast<uint32_t>(u >> 32), d);
}

void reinsert(ZvxIPack* pack, ZvxSource* s)
{
    zvxiSourceListRemove(pack, s);
    pack->sources = zvxiSourceListInsert(pack->sources, s);
}

bool later(int64_t t1, int32_t d1, int64_t t2, int32_t d2)
{
    return t1 > t2 || (t1 == t2 && static_cast<uint32_t>(d1) > static_cast<uint32_t>(d2));
}

bool memoryChannel(const ZvxChannel* c) { return c && (c->flags & ZVX_CHANNEL_MEMORY); }

// The watched-signal filter's test. Its counters only feed the hit-rate line printed when
// statistics are on, so they are counted only then (two floating-point additions per value
// otherwise).
bool watched(ZvxWatchFilter* w, int32_t an)
{
    const bool hit = (w->bits & (uint64_t{1} << wsfBit(an))) != 0;
    if (w->statistics) {
        w->tests += 1;
        if (hit)
            w->hits += 1;
    }
    return hit;
}

[[gnu::always_inline]] inline ZvxTriggerHead* headFor(ZvxFile* f, int32_t an)
{
    if (!watched(&f->watchFilter, an))
        return nullptr;
    if (an == 0 || static_cast<uint32_t>(an) >= static_cast<uint32_t>(f->triggerCapacity) || !f->triggers)
        return nullptr;
    return static_cast<ZvxTriggerHead*>(f->triggers[an]);
}

// Stores the values of the net records from p on whose numbers belong to delivery record
// `want`, up to the first record that is anything else (or ends the block); returns where
// it stopped. prevAn follows the records taken. A number the watched-signal filter passes
// over is taken without a store, as the scanner would skip it.
//
// The further bits of a vector (those that changed) are mostly two-byte records (opcode,
// number step of one byte), so they get a loop of their own: everything the records share
// is held in registers (a store through a byte pointer would make the compiler load it all
// again for every record), and the value pointer's direction and the filter's test are
// fixed per loop. The other net forms take the record-by-record branch after it.
template <int Dir, bool Filtered>
[[gnu::always_inline]] inline const unsigned char* storeRun(const ZvxDelivery* d, uint32_t want,
                                                            ZvxWatchFilter* w, const unsigned char* p,
                                                            const unsigned char* end, int32_t& prevAn)
{
    const OpInfo* ops = opTable();
    const uint16_t* steps = netStepTable();
    const ZvxDeliveryRec& rec = d->recs[want];
    const ZvxDeliverySlot* const slots = d->slots;
    const auto last = static_cast<uint32_t>(d->capacity) - 1;  // numbers 1..last
    const uintptr_t bias = rec.valueBias;
    auto store = [bias](uint32_t an, ZvxDeliverySlot slot, unsigned netByte) {
        if constexpr (Dir != 0) {
            auto* to = reinterpret_cast<unsigned char*>(Dir > 0 ? bias + an : bias - an);
            *to = static_cast<unsigned char>(netByte & (0u - (slot & 1u)));
        }
    };
    auto an = static_cast<uint32_t>(prevAn);
    for (;;) {
        while (end - p >= 2) {
            const unsigned step = steps[p[0]];
            if (!step)
                break;
            const uint32_t next = an + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(p[1])));
            if (next - 1 >= last)
                goto done;
            const ZvxDeliverySlot slot = slots[next];
            if ((slot >> 1) != want)
                goto done;
            an = next;
            p += 2;
            if constexpr (Filtered)
                if (!watched(w, static_cast<int32_t>(an)))
                    continue;
            store(an, slot, step);
        }
        if (p >= end)
            break;
        const OpInfo& op = ops[*p];
        if (op.family != F_NET || op.startlog || end - p - 1 < op.anBytes)
            break;
        const auto next = static_cast<uint32_t>(readAn(p + 1, op, static_cast<int32_t>(an)));
        if (next - 1 >= last)
            break;
        const ZvxDeliverySlot slot = slots[next];
        if ((slot >> 1) != want)
            break;
        an = next;
        p += 1 + op.anBytes;
        if (!watched(w, static_cast<int32_t>(an)))
            continue;
        store(an, slot, op.netByte);
    }
done:
    prevAn = static_cast<int32_t>(an);
    return p;
}

// How storeBlock's records ended: at a record that cannot be the record's (outside the
// block, not a net record of the data, the end of the block), or at one storeRun takes on.
enum class BlockEnd { Outside, Other };

// Whether storeRun could take the record at q for a record of the block lo..hi: a net record
// outside a start, whole in the block, whose number (from an) lies in lo..hi. Any other
// record ends storeRun's loop at once, as it would end the run.
inline bool runGoesOn(const unsigned char* q, const unsigned char* end, uint32_t an, uint32_t lo, uint32_t hi)
{
    if (q >= end)
        return false;
    const OpInfo& op = opTable()[*q];
    if (op.family != F_NET || op.startlog || end - q - 1 < op.anBytes)
        return false;
    const auto next = static_cast<uint32_t>(readAn(q + 1, op, static_cast<int32_t>(an)));
    return next - lo <= hi - lo;
}

// storeRun's two-byte records while their numbers stay inside the record's block lo..hi
// (so their slots name the record) and every slot there makes the same choice of byte (Net:
// the record's strength byte, else 0); an is the number of the last record taken. Outside:
// nothing after the records taken is the record's; otherwise storeRun takes the rest.
//
// The loop follows the number as its distance from the block's end where the value bytes
// start (lo going up, hi going down): one compare tests the range and the distance indexes
// the store.
template <int Dir, bool Net>
[[gnu::always_inline]] inline BlockEnd storeBlock(const ZvxDeliveryRec& rec, const unsigned char*& p,
                                                  const unsigned char* end, uint32_t& an)
{
    const uint16_t* steps = netStepTable();
    const auto lo = static_cast<uint32_t>(rec.lo);
    const auto hi = static_cast<uint32_t>(rec.hi);
    const uint32_t span = hi - lo;
    // Value byte of number n: bias + n going up, bias - n going down.
    auto* const base = reinterpret_cast<unsigned char*>(Dir > 0 ? rec.valueBias + lo : rec.valueBias - hi);
    uint32_t at = Dir > 0 ? an - lo : hi - an;
    const unsigned char* q = p;
    BlockEnd how = BlockEnd::Other;
    auto put = [base](uint32_t distance, unsigned byte) {
        if constexpr (Dir != 0)
            base[distance] = Net ? static_cast<unsigned char>(byte) : 0;
    };
    // One record; false at the first that is not the block's.
    auto take = [&](const unsigned char* r) {
        const unsigned step = steps[r[0]];
        if (!step)
            return false;
        const auto move = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(r[1])));
        const uint32_t next = Dir > 0 ? at + move : at - move;
        if (next > span) {
            how = BlockEnd::Outside;
            return false;
        }
        at = next;
        put(at, step);
        return true;
    };
    // Two records a round, one bound test for both.
    while (end - q >= 4) {
        if (!take(q))
            goto stop;
        q += 2;
        if (!take(q))
            goto stop;
        q += 2;
    }
    if (end - q >= 2 && take(q))
        q += 2;
stop:
    an = Dir > 0 ? lo + at : hi - at;
    p = q;
    if (how == BlockEnd::Other && !runGoesOn(q, end, an, lo, hi))
        how = BlockEnd::Outside;
    return how;
}

// The stores of a run with the loop for the record's value direction and filter. Kept out
// of the scanner's loop, whose many live values would push the run's out of registers.
[[gnu::noinline]] const unsigned char* storeBits(const ZvxDelivery* d, uint32_t want, ZvxWatchFilter* w,
                                                 const unsigned char* p, const unsigned char* end,
                                                 int32_t& prevAn)
{
    // A filter that passes every number and counts nothing needs no test.
    const bool filtered = w->statistics || w->bits != ~uint64_t{0};
    ZvxDeliveryRec& rec = d->recs[want];
    const int8_t dir = rec.valueStep;
    if (!filtered && rec.lo <= rec.hi) {
        if (rec.kinds == ZVX_DELIVERY_KINDS_UNKNOWN)
            rec.kinds = zvxiDeliveryKinds(d, rec);
        if (rec.kinds != ZVX_DELIVERY_KINDS_MIXED) {
            const bool net = rec.kinds == ZVX_DELIVERY_KINDS_NET;
            auto an = static_cast<uint32_t>(prevAn);
            const BlockEnd how =
                dir > 0 ? (net ? storeBlock<1, true>(rec, p, end, an) : storeBlock<1, false>(rec, p, end, an))
                : dir < 0
                    ? (net ? storeBlock<-1, true>(rec, p, end, an) : storeBlock<-1, false>(rec, p, end, an))
                    : storeBlock<0, false>(rec, p, end, an);
            prevAn = static_cast<int32_t>(an);
            if (how == BlockEnd::Outside)
                return p;
        }
    }
    if (filtered) {
        if (dir > 0)
            return storeRun<1, true>(d, want, w, p, end, prevAn);
        if (dir < 0)
            return storeRun<-1, true>(d, want, w, p, end, prevAn);
        return storeRun<0, true>(d, want, w, p, end, prevAn);
    }
    if (dir > 0)
        return storeRun<1, false>(d, want, w, p, end, prevAn);
    if (dir < 0)
        return storeRun<-1, false>(d, want, w, p, end, prevAn);
    return storeRun<0, false>(d, want, w, p, end, prevAn);
}

// After the call for a net record on number an: the net records right after it on numbers
// of the same delivery record, when the record (looked up again) needs no call for them and
// keeps the time buffer the call's time went to; p when not.
const unsigned char* storeAfterCall(ZvxSource* s, ZvxChannel* sch, int32_t an, const int64_t* buffer,
                                    const unsigned char* p, const unsigned char* end, int32_t& prevAn)
{
    ZvxFile* f = sch->file;
    const ZvxDelivery* d = zvxiFileDelivery(f);
    if (!d || an >= d->capacity || merged(sch))
        return p;
    const ZvxDeliverySlot slot = d->slots[an];
    if (!slot)
        return p;
    const ZvxDeliveryRec& rec = d->recs[slot >> 1];
    if (rec.source != s || rec.buffer != buffer)
        return p;
    if (rec.callback && s->visited && !(rec.eventHandler && zvxuEventQueued(rec.client)))
        return p;
    return storeBits(d, slot >> 1, &f->watchFilter, p, end, prevAn);
}

// The merged-channel arbitration; updates the head's reference either way.
bool acceptMerged(Scan& sc, ZvxSource* s, ZvxChannel* sch, ZvxTriggerHead* h)
{
    const ZvxChannel* ref = h->valueRef;
    const bool accepted = !sc.cpMode || !ref || ref == sch ||
                          later(sc.evTime, sc.evDelta, h->lastTime, h->lastDelta) ||
                          (sc.evTime == h->lastTime && sc.evDelta == h->lastDelta &&
                           sch->number >= ref->number && !memoryChannel(ref));
    h->valueRef = sch;
    if (sc.cpMode) {
        h->lastTime = sc.evTime;
        h->lastDelta = sc.evDelta;
    } else {
        h->lastTime = s->srcTime;
        h->lastDelta = s->delta;
    }
    return accepted;
}

int deliverValue(Scan& sc, ZvxSource* s, ZvxChannel* sch, ZvxTriggerHead* h, const Value& v, bool isStart)
{
    const bool mergedSource = merged(sch);
    for (ZvxTrigger* t = h->first; t; t = t->next) {
        bool copyTime = false;
        if (mergedSource && merged(triggerChannel(t))) {
            if (!acceptMerged(sc, s, sch, h))
                continue;
        } else if (t->source == s) {
            copyTime = !isStart;
        } else {
            continue;
        }
        storeValue(t, v);
        if (isStart) {
            t->flags |= ZVX_TRIG_ACTIVE;
            if (!sc.replay && t->invalidPtr)
                --*t->invalidPtr;
        }
        if (t->callback && s->visited && !sc.replay) {
            const int r = t->callback(t->client, isStart ? ZVX_STARTLOG : ZVX_EVENT);
            if (r)
                return answer(r);
        }
        if (copyTime && t->buffer)
            *t->buffer = s->packTime;
    }
    return kGoOn;
}

// A net record's value outside a start: the usual head (one trigger, registered on this
// source, a channel that is not merged) without the general loop; deliverValue otherwise.
int deliverNet(Scan& sc, ZvxSource* s, ZvxChannel* sch, ZvxTriggerHead* h, unsigned char byte)
{
    ZvxTrigger* t = h->first;
    if (t && !t->next && t->source == s && !merged(sch)) {
        if (t->valptr && t->room != 0)
            *static_cast<unsigned char*>(t->valptr) = byte;
        if (t->callback && s->visited) {
            const int r = t->callback(t->client, ZVX_EVENT);
            if (r)
                return answer(r);
        }
        if (t->buffer)
            *t->buffer = s->packTime;
        return kGoOn;
    }
    Value v{};
    v.format = 1;
    v.bytes[0] = byte;
    return deliverValue(sc, s, sch, h, v, false);
}

int deliverTag(Scan& sc, ZvxSource* s, ZvxChannel* sch, ZvxTriggerHead* h, const unsigned char* payload,
               int64_t length, int32_t an, bool isStart)
{
    const int reason = isStart ? ZVX_STARTLOG : ZVX_EVENT;
    auto apply = zvxiReaderHooks()->scanApplyDynOp;
    for (ZvxTrigger* t = h->first; t; t = t->next) {
        if (merged(sch) && merged(triggerChannel(t))) {
            if (!acceptMerged(sc, s, sch, h))
                continue;
        } else if (t->source != s) {
            continue;
        }
        if (isStart) {
            t->flags |= ZVX_TRIG_ACTIVE;
            if (!sc.replay && t->invalidPtr)
                --*t->invalidPtr;
        }
        const bool notify = s->visited && !sc.replay;
        int r = 0;
        if (apply)
            r = apply(payload, length, an, t, notify ? 1 : 0, reason);
        else if (t->callback && notify)
            r = t->callback(t->client, reason);
        if (r)
            return answer(r);
    }
    return kGoOn;
}

void endLog(Scan& sc, ZvxSource* s, ZvxChannel* sch, ZvxTriggerHead* h)
{
    for (ZvxTrigger* t = h->first; t; t = t->next) {
        if (t->source != s && !(merged(sch) && merged(triggerChannel(t))))
            continue;
        t->flags &= static_cast<uint16_t>(~ZVX_TRIG_ACTIVE);
        if (sc.replay)
            continue;
        if (t->invalidPtr)
            ++*t->invalidPtr;
        // The answer of an ENDLOG callback is not examined: logging has ended either way.
        if (t->callback && s->visited)
            t->callback(t->client, ZVX_ENDLOG);
    }
}

// The source's data ended: end it and put it back in order.
int endOfData(Scan& sc, ZvxSource* s)
{
    zvxiSourceEndOld(sc.pack, s, sc.client);
    reinsert(sc.pack, s);
    return kGoOn;
}

int corrupt(Scan& sc, ZvxSource* s, int code = static_cast<int>(ZVX_ERR_CORRUPT))
{
    corruptSource(s, code);
    reinsert(sc.pack, s);
    return kGoOn;
}

// Moves to the block at position; false when there is none.
bool readBlockAt(ZvxParcelCursor* c, int64_t position)
{
    zvxiCursorSetPosition(c, position);
    return zvxiNextBlock(c) != nullptr;
}

int decodeChannel(Scan& sc, ZvxSource* s)
{
    ZvxParcelCursor* c = s->cursor;
    const unsigned char* p = c->blockPos;
    const unsigned char* end = c->blockEnd;
    int32_t prevAn = s->prevAn;
    const OpInfo* ops = opTable();
    ZvxIPack* pack = sc.pack;
    for (;;) {
        ZvxChannel* sch = c->channel;
        ZvxFile* f = sch->file;
        if (!p || p >= end) {
            c->blockPos = c->blockEnd;
            return endOfData(sc, s);
        }
        const int opcode = *p;
        const OpInfo& op = ops[opcode];
        const int64_t room = end - p - 1;
        switch (op.family) {
        case F_INVALID:
            corruptSource(s);
            reinsert(pack, s);
            return 0;
        case F_NET:
            // The bulk of a file of wide vectors: every bit is a net record of its own.
            if (!op.startlog && !sc.startFlag && !sc.replay && !hookInstalled() && room >= op.anBytes) {
                const int32_t an = readAn(p + 1, op, prevAn);
                prevAn = an;
                p += 1 + op.anBytes;
                if (!watched(&f->watchFilter, an))
                    continue;
                if (an == 0 || static_cast<uint32_t>(an) >= static_cast<uint32_t>(f->triggerCapacity) ||
                    !f->triggers)
                    continue;
                if (const ZvxDelivery* d = zvxiFileDelivery(f); d && an < d->capacity) {
                    const ZvxDeliverySlot slot = d->slots[an];
                    if (slot) {
                        const ZvxDeliveryRec& rec = d->recs[slot >> 1];
                        if (rec.source == s && !merged(sch)) {
                            if (rec.valueStep)
                                *zvxiDeliveryValue(rec, an) = (slot & 1) ? op.netByte : 0;
                            if (rec.callback && s->visited &&
                                !(rec.eventHandler && zvxuEventQueued(rec.client))) {
                                int64_t* buffer = rec.buffer;
                                const bool handler = rec.eventHandler;
                                // The event layer's handler queues the notice in place: no
                                // call, and nothing it could change.
                                if (handler && zvxuEventEnqueue(rec.client)) {
                                    if (buffer)
                                        *buffer = s->packTime;
                                    if (netRunsOn())
                                        p = storeBits(d, slot >> 1, &f->watchFilter, p, end, prevAn);
                                    continue;
                                }
                                // The table may be made again by what the callback does.
                                const int r = rec.callback(rec.client, ZVX_EVENT);
                                if (r)
                                    return answer(r);
                                if (buffer)
                                    *buffer = s->packTime;
                                // The event layer's handler has queued the notice: the further
                                // bits need only their stores, as the next record's pass would
                                // find (asked again, of the table as it is now).
                                if (handler && netRunsOn() && !hookInstalled() && c->channel == sch)
                                    p = storeAfterCall(s, sch, an, buffer, p, end, prevAn);
                                continue;
                            }
                            if (rec.buffer)
                                *rec.buffer = s->packTime;
                            // No call: the net records right after it on numbers of the same
                            // record (the further bits of a vector) need only their stores. Their
                            // callbacks would not be called either, and the time buffer holds
                            // this time already.
                            if (netRunsOn())
                                p = storeBits(d, slot >> 1, &f->watchFilter, p, end, prevAn);
                            continue;
                        }
                    }
                }
                auto* h = static_cast<ZvxTriggerHead*>(f->triggers[an]);
                if (!h)
                    continue;
                const int r = deliverNet(sc, s, sch, h, h->scanKind == ZVX_SCAN_KIND_NET ? op.netByte : 0);
                if (r != kGoOn)
                    return r;
                continue;
            }
            [[fallthrough]];
        case F_VALUE:
        case F_REG32: {
            const int vbytes = op.family == F_NET ? 0 : valueBytes(op.format);
            if (room < op.anBytes + vbytes)
                return corrupt(sc, s);
            const int32_t an = readAn(p + 1, op, prevAn);
            prevAn = an;
            const unsigned char* vp = p + 1 + op.anBytes;
            p = vp + vbytes;
            const bool isStart = op.startlog || sc.startFlag;
            sc.startFlag = false;
            const int pending = sc.pendingKind;
            sc.pendingKind = -1;
            Value v{};
            if (op.family == F_NET) {
                v.format = 1;
                v.bytes[0] = op.netByte;
            } else {
                decodeValue(vp, op.format, v);
            }
            if (!sc.replay && hookInstalled()) {
                const int r = hookAdd(sc.hookPos, an, v);
                if (r)
                    return answer(r);
                continue;
            }
            if (!watched(&f->watchFilter, an) || an == 0 ||
                static_cast<uint32_t>(an) >= static_cast<uint32_t>(f->triggerCapacity) || !f->triggers)
                continue;
            if (!isStart && !sc.replay && op.family != F_NET) {
                // A value outside a start on a number the delivery table covers (its slot
                // stands for the number's head, which need not be read).
                const ZvxDelivery* d = zvxiFileDelivery(f);
                const ZvxDeliverySlot slot = d && an < d->capacity ? d->slots[an] : 0;
                if (slot) {
                    const ZvxDeliveryRec& rec = d->recs[slot >> 1];
                    if (rec.source == s && !merged(sch)) {
                        uint32_t position;
                        if (rec.lastLiteral >= 0 && literalPosition(v, position) &&
                            position > rec.lastLiteral) {
                            reportPastType(s, an, position, rec.lastLiteral);
                            return corrupt(sc, s);
                        }
                        storeValueAt(rec.valueStep ? zvxiDeliveryValue(rec, an) : nullptr, rec.room,
                                     rec.flags, v);
                        int64_t* buffer = rec.buffer;
                        if (rec.callback && s->visited &&
                            !(rec.eventHandler && zvxuEventEnqueue(rec.client))) {
                            const int r = rec.callback(rec.client, ZVX_EVENT);
                            if (r)
                                return answer(r);
                        }
                        if (buffer)
                            *buffer = s->packTime;
                        continue;
                    }
                }
            }
            ZvxTriggerHead* h = static_cast<ZvxTriggerHead*>(f->triggers[an]);
            if (!h)
                continue;
            if (isStart) {
                if (pending >= 0)
                    h->scanKind = static_cast<uint8_t>(pending);
                else
                    h->scanKind =
                        op.family == F_NET ? 0 : static_cast<uint8_t>(zvxiFormatScanKind(op.format));
                zvxiDeliveryNoteKind(f, an, h);
            }
            if (op.family == F_NET && h->scanKind != ZVX_SCAN_KIND_NET)
                v.bytes[0] = 0;
            else if (op.family != F_NET && valuePastType(s, h, an, v))
                return corrupt(sc, s);
            const int r = deliverValue(sc, s, sch, h, v, isStart);
            if (r != kGoOn)
                return r;
            continue;
        }
        case F_TAG: {
            if (room < op.anBytes + 1)
                return corrupt(sc, s);
            const int32_t an = readAn(p + 1, op, prevAn);
            const unsigned char* lp = p + 1 + op.anBytes;
            int64_t length = *lp;
            const unsigned char* payload = lp + 1;
            if (length == 255) {
                if (end - payload < 4)
                    return corrupt(sc, s);
                length = be32(payload);
                payload += 4;
            }
            if (end - payload < length)
                return corrupt(sc, s);
            prevAn = an;
            p = payload + length;
            const bool isStart = op.startlog;
            if (isStart) {
                sc.startFlag = false;
                sc.pendingKind = -1;
            }
            ZvxTriggerHead* h = headFor(f, an);
            if (!h)
                continue;
            const int r = deliverTag(sc, s, sch, h, payload, length, an, isStart);
            if (r != kGoOn)
                return r;
            continue;
        }
        case F_ENDLOG: {
            if (room < 4)
                return corrupt(sc, s);
            const auto an = static_cast<int32_t>(be32(p + 1));
            p += 5;
            if (an > 0 && an < f->triggerCapacity && f->triggers)
                if (auto* h = static_cast<ZvxTriggerHead*>(f->triggers[an]))
                    endLog(sc, s, sch, h);
            continue;
        }
        case F_STEP:
        case F_TIME: {
            if (room < op.operand)
                return corrupt(sc, s);
            uint64_t operand = op.operand == 1   ? p[1]
                               : op.operand == 2 ? be16(p + 1)
                               : op.operand == 4 ? be32(p + 1)
                                                 : be64(p + 1);
            const unsigned char* next = p + 1 + op.operand;
            if (sc.cpMode) {
                if (op.family == F_STEP)
                    sc.evTime = static_cast<int64_t>(
                        static_cast<uint64_t>(sc.evTime) +
                        static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(operand))));
                else
                    sc.evTime = static_cast<int64_t>(operand);
                p = next;
                continue;
            }
            const auto newTime = static_cast<int64_t>(
                op.family == F_STEP ? static_cast<uint64_t>(s->srcTime) + operand : operand);
            if (c->nextChannel && newTime > c->switchTime) {
                zvxiChannelSwitch(c);
                s->atCheckpointBlock = 0;
                if (!c->blockPos)
                    return 0;
                p = c->blockPos;
                end = c->blockEnd;
                continue;
            }
            const bool changed = newTime != s->srcTime;
            s->srcTime = newTime;
            s->packTime =
                static_cast<int64_t>(static_cast<uint64_t>(newTime) - static_cast<uint64_t>(s->offset));
            s->delta = 0;
            p = next;
            c->blockPos = const_cast<unsigned char*>(p);
            s->prevAn = prevAn;
            ZvxSource* nx = s->next;
            if (nx) {
                const int order = (s->packTime > nx->packTime) ? 1 : 0;
                const bool tie = s->packTime == nx->packTime && s->delta == nx->delta && s->rank == nx->rank;
                const bool mergedTie = tie && nx->kind == ZVX_SOURCE_CHANNEL && merged(sch) &&
                                       merged(nx->cursor->channel) &&
                                       nx->cursor->channel->number < sch->number;
                if (order || mergedTie || (tie && memoryChannel(sch))) {
                    reinsert(pack, s);
                    return kGoOn;
                }
            }
            if (!changed && zvxiSourceRotateEqual(pack, &pack->sources))
                return kGoOn;
            int r = callFn(sc.deltaFn, sc.client, s->packTime, 0);
            if (r)
                return answer(r);
            r = callFn(sc.timeFn, sc.client, s->packTime, 0);
            if (r)
                return answer(r);
            if (pack->sources != s)
                return kGoOn;
            pack->time = s->packTime;
            pack->delta = 0;
            continue;
        }
        case F_DELTA: {
            if (room < op.operand)
                return corrupt(sc, s);
            const auto value = static_cast<int32_t>(op.operand == 1 ? p[1] : be32(p + 1));
            p += 1 + op.operand;
            if (sc.cpMode) {
                sc.evDelta = value;
                continue;
            }
            const bool changed = value != s->delta;
            s->delta = value;
            c->blockPos = const_cast<unsigned char*>(p);
            s->prevAn = prevAn;
            ZvxSource* nx = s->next;
            if (nx && nx->packTime == s->packTime) {
                const bool mergedTie =
                    s->delta == nx->delta && s->rank == nx->rank && nx->kind == ZVX_SOURCE_CHANNEL &&
                    merged(sch) && merged(nx->cursor->channel) && nx->cursor->channel->number < sch->number;
                if (s->delta > nx->delta || (s->delta == nx->delta && merged(sch)) || mergedTie) {
                    reinsert(pack, s);
                    return kGoOn;
                }
            }
            if (!changed && zvxiSourceRotateEqual(pack, &pack->sources))
                return kGoOn;
            const int r = callFn(sc.deltaFn, sc.client, s->packTime, s->delta);
            if (r)
                return answer(r);
            if (pack->sources != s)
                return kGoOn;
            pack->delta = s->delta;
            continue;
        }
        case F_BLOCK_END:
            s->atCheckpointBlock = 0;
            if (!zvxiNextBlock(c))
                return brokeOff(s) ? corrupt(sc, s) : endOfData(sc, s);
            p = c->blockPos;
            end = c->blockEnd;
            s->prevAn = prevAn;
            continue;
        case F_NEXT_CHECKPOINT: {
            s->atCheckpointBlock = 0;
            ZvxCheckpt* cp = c->checkpoint ? c->checkpoint->newer : nullptr;
            if (!cp)
                return endOfData(sc, s);
            c->checkpoint = cp;
            if (!readBlockAt(c, cp->position2))
                return brokeOff(s) ? corrupt(sc, s) : endOfData(sc, s);
            p = c->blockPos;
            end = c->blockEnd;
            s->prevAn = prevAn;
            continue;
        }
        case F_DATA_END: {
            c->blockPos = const_cast<unsigned char*>(p);
            s->prevAn = prevAn;
            zvxiSourceEndOld(pack, s, sc.client);
            if (!sc.replay && hookInstalled()) {
                const int r = hookFlush(sc.hookPos);
                reinsert(pack, s);
                if (r)
                    return answer(r);
                return kGoOn;
            }
            reinsert(pack, s);
            return kGoOn;
        }
        case F_CP_START:
            sc.cpMode = true;
            sc.evTime = -1;
            sc.evDelta = 0;
            ++p;
            continue;
        case F_CP_END: {
            const bool wasCp = sc.cpMode;
            sc.cpMode = false;
            sc.evTime = -1;
            sc.evDelta = 0;
            ++p;
            if (f->version < ZVX_V_PIECES)
                continue;
            // Only the end of the checkpoint block the source was positioned at jumps back
            // to the data; any other one would loop over the same data for ever.
            if (!wasCp || !s->atCheckpointBlock || !c->checkpoint)
                return corrupt(sc, s);
            s->atCheckpointBlock = 0;
            if (!readBlockAt(c, c->checkpoint->position2))
                return brokeOff(s) ? corrupt(sc, s) : endOfData(sc, s);
            p = c->blockPos;
            end = c->blockEnd;
            s->prevAn = prevAn;
            continue;
        }
        case F_SET_AN:
            if (room < 4)
                return corrupt(sc, s);
            prevAn = static_cast<int32_t>(be32(p + 1));
            p += 5;
            continue;
        case F_NOP: ++p; continue;
        case F_PREFIX:
            if (room < 1)
                return corrupt(sc, s);
            sc.pendingKind = p[1];
            sc.startFlag = true;
            p += 2;
            continue;
        case F_MESSAGE: {
            auto fn = sc.replay ? zvxiReaderHooks()->skipMessage : zvxiReaderHooks()->scanMessage;
            if (!fn)
                return 0;  // the record's length is unknown without the message layer
            const int64_t length = fn(s, p + 1, end);
            // A message record the message layer cannot read is a file that cannot be
            // read (code 4); the file is marked all the same.
            if (length < 4 || length > room)
                return corrupt(sc, s, ZVX_ERR_FILE);
            p += 1 + length;
            continue;
        }
        }
    }
}

// Stores a wave event's value by the effective type kind; false for an unsupported kind.
bool storeWave(ZvxTrigger* t, const ZvxStreamEvent* ev, const type_desc* type, int kind)
{
    void* to = t->valptr;
    if (!to)
        return true;
    switch (kind) {
    case TD_ENUM:
    case TD_NET: std::memcpy(to, &ev->value, 1); return true;
    case TD_SCALAR:
    case TD_INTEGER:
    case TD_PHYS: std::memcpy(to, &ev->value, 4); return true;
    case TD_FLOAT:
    case TD_ACCESS:
    case TD_TIME:
    case TD_REAL:
    case TD_EVENT:
    case TD_REF: std::memcpy(to, &ev->value, 8); return true;
    case TD_ARRAY:
    case TD_REG:
    case TD_BIT:
    case TD_VL_ENUM: {
        if (!ev->value.p || type->size <= 0)
            return true;
        size_t n = static_cast<size_t>(type->size);
        if ((ev->flags & ZVX_EV_OWNED) && static_cast<size_t>(ev->length) < n)
            n = static_cast<size_t>(ev->length);
        std::memcpy(to, ev->value.p, n);
        return true;
    }
    case TD_VINTERFACE:
    case TD_STRING:
        svstring_assign(static_cast<SvString*>(to), static_cast<const char*>(ev->value.p));
        return true;
    default: return false;
    }
}

int deliverWave(Scan& sc, ZvxSource* s)
{
    ZvxIPack* pack = sc.pack;
    zvxiSourceListRemove(pack, s);
    ZvxStreamEvent* ev = s->event;
    if (!ev) {
        zvxiSourceExhaust(s);
        pack->sources = zvxiSourceListInsert(pack->sources, s);
        return kGoOn;
    }
    ZvxStream* st = s->stream;
    ZvxTriggerHead* h =
        (ev->wave > 0 && ev->wave < st->tableSize && st->waveTable) ? st->waveTable[ev->wave] : nullptr;
    if (h && h->wave) {
        const type_desc* type = h->wave->type;
        const int kind = waveKind(type);
        const bool quiet = sc.replay;
        int r = 0;
        auto count = [&](ZvxTrigger* t, int by) {
            if (!quiet && t->invalidPtr)
                *t->invalidPtr += by;
        };
        auto callback = [&](ZvxTrigger* t, int reason) {
            return (!quiet && t->callback) ? t->callback(t->client, reason) : 0;
        };
        if (ev->flags & ZVX_EV_ABSENT) {
            h->flags |= ZVX_HEAD_ACTIVE;
            for (ZvxTrigger* t = h->first; t && !r; t = t->next) {
                if (ev->flags & ZVX_EV_CANCEL)
                    count(t, -1);
                r = callback(t, ZVX_DNE);
            }
        } else if (ev->flags & ZVX_EV_CANCEL) {
            h->flags = static_cast<uint16_t>((h->flags & ~ZVX_HEAD_ABSENT) | ZVX_HEAD_ACTIVE);
            for (ZvxTrigger* t = h->first; t && !r; t = t->next) {
                count(t, -1);
                if (!t->valptr)
                    zvxReportError(ZVX_ERR_ASSERT,
                                   "./tkgui/zvxscan(%d) Internal assertion: trig->valptr != NULL", __LINE__);
                if (!storeWave(t, ev, type, kind))
                    std::fprintf(stderr, "**ERROR: zvxscan error: TD kind %d not supported in STARTLOG.\n",
                                 kind);
                r = callback(t, ZVX_STARTLOG);
            }
        } else if (ev->flags & ZVX_EV_HOLD) {
            h->flags &= static_cast<uint16_t>(~(ZVX_HEAD_ACTIVE | ZVX_HEAD_ABSENT));
            for (ZvxTrigger* t = h->first; t && !r; t = t->next) {
                count(t, 1);
                r = callback(t, ZVX_ENDLOG);
            }
        } else {
            h->flags &= static_cast<uint16_t>(~ZVX_HEAD_ABSENT);
            for (ZvxTrigger* t = h->first; t && !r; t = t->next) {
                if (t->valptr && !storeWave(t, ev, type, kind))
                    std::fprintf(stderr, "**ERROR: zvxscan error: TD kind %d not supported in EVENT.\n",
                                 kind);
                r = callback(t, ZVX_EVENT);
            }
        }
        if (r) {
            pack->sources = zvxiSourceListInsert(pack->sources, s);
            return answer(r);
        }
    }
    s->event = ev->next;
    if (s->event) {
        s->srcTime = s->event->time;
        s->packTime = s->event->time - s->offset;
        s->delta = s->event->delta;
    } else {
        zvxiSourceExhaust(s);
    }
    pack->sources = zvxiSourceListInsert(pack->sources, s);
    return kGoOn;
}

int run(Scan& sc)
{
    ensureTables();
    ZvxIPack* pack = sc.pack;
    pack->triggerCount = 0;
    for (;;) {
        ZvxSource* s = pack->sources;
        if (!s)
            return 0;
        if (!sc.replay) {
            if (s->packTime != pack->time) {
                const int32_t d = s->kind == ZVX_SOURCE_WAKEUP ? 0 : s->delta;
                int r = callFn(sc.deltaFn, sc.client, s->packTime, d);
                if (r)
                    return answer(r);
                r = callFn(sc.timeFn, sc.client, s->packTime, d);
                if (r)
                    return answer(r);
                pack->time = s->packTime;
                pack->delta = d;
            } else if (s->delta != pack->delta && s->kind != ZVX_SOURCE_WAKEUP) {
                const int r = s->kind == ZVX_SOURCE_STOP
                                  ? callFn(sc.deltaFn, sc.client, pack->time, pack->delta)
                                  : callFn(sc.deltaFn, sc.client, s->packTime, s->delta);
                if (r)
                    return answer(r);
                if (s->kind != ZVX_SOURCE_STOP)
                    pack->delta = s->delta;
            }
        }
        if (pack->sources != s || sc.replay) {
            s = pack->sources;
            if (!s)
                return 0;
            pack->time = s->packTime;
            if (s->kind != ZVX_SOURCE_WAKEUP && s->kind != ZVX_SOURCE_STOP)
                pack->delta = s->delta;
        }
        int r = kGoOn;
        switch (s->kind) {
        case ZVX_SOURCE_CHANNEL: r = decodeChannel(sc, s); break;
        case ZVX_SOURCE_WAKEUP: {
            zvxiSourceListRemove(pack, s);
            const int a = sc.replay ? 0 : s->fn(s->client);
            zvxiSourceRelease(s);
            if (a)
                return answer(a);
            break;
        }
        case ZVX_SOURCE_WAVE: r = deliverWave(sc, s); break;
        case ZVX_SOURCE_STOP: return 0;
        default:
            zvxReportError(ZVX_ERR_ASSERT, "./tkgui/zvxscan(%d) Internal assertion: FALSE", __LINE__);
            return 0;
        }
        if (r != kGoOn)
            return r;
    }
}

}  // namespace

int zvxiScan(ZvxIPack* pack, ZvxTimeFn timeFn, ZvxTimeFn deltaFn, void* client)
{
    zvxiPackCheck(pack);
    Scan sc{pack, timeFn, deltaFn, client, false};
    return run(sc);
}

int zvxiScanReplay(ZvxIPack* pack)
{
    zvxiPackCheck(pack);
    Scan sc{pack, nullptr, nullptr, nullptr, true};
    return run(sc);
}

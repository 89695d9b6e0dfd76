// Transaction history: event order, batched writing, serial numbers, fiber-free test.
#include "txn/tr_history.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "txn/tr_log.h"
#include "txn/tr_typemake.h"
#include "txn/tr_values.h"
#include "types/type_desc.h"
#include "zvx/writer/zvx_trrec.h"

namespace {

// These numbers also leave the module: writeEvent hands the event's kind to the observer
// unchanged.
constexpr int kBegin = 1;
constexpr int kEnd = 0;

// Both events of a transaction sit inside it by value, and the set holds bare pointers to them. An
// event must therefore be out of the set before its owner is destroyed; the owner's refs count
// enforces that.
struct Event {
    int kind;
    int state;  // 0 out of the set, 1 in it, -1 kept while the transaction has children
    TrHistTx* owner;
};

// Value buffer for one attribute of one transaction. It may not be copied, because the destructor
// releases dynamic contents and two copies would release them twice.
struct Slot {
    TrHistAttr* attr = nullptr;
    std::vector<unsigned char> buf;
    Slot() = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot();
};

struct Relation {
    int32_t id;
    int32_t zero;
    uint64_t target;
};

int compareEvents(const Event* a, const Event* b);

struct EventOrder {
    bool operator()(const Event* a, const Event* b) const { return compareEvents(a, b) < 0; }
};

using EventSet = std::multiset<Event*, EventOrder>;

}  // namespace

// Owned by its fiber and pointed to by slots, whose destructor still reads valueType. An attribute
// must therefore outlive the transactions that carry values for it.
struct TrHistAttr {
    TrHistFiber* fiber = nullptr;
    const type_desc* type = nullptr;       // the {state, value} aggregate
    const type_desc* valueType = nullptr;  // its "value" member
    TrLogEntry* logged = nullptr;
    int multi = 0;
};

struct TrHistFiber {
    TrHistDb* db = nullptr;
    int64_t number = 0;
    TrHistAttr* tag = nullptr;
    std::vector<TrHistAttr*> attrs;
    TrHistAttr* relation = nullptr;
    int logState = 1;
    TrTime latest{-1, 0};
    bool blocked = false;
    std::vector<std::unique_ptr<TrHistAttr>> owned;
};

// Lifetime rests on refs: one for each event in the set and one while the transaction is on the
// pending list. It is destroyed by maybeFree once refs is zero and it is no longer open. An end of
// -1 means no time is set, and ended separates a real end from the copy of the begin that stands
// in for it.
struct TrHistTx {
    TrHistDb* db = nullptr;
    TrHistFiber* fiber = nullptr;
    bool open = true;
    uint64_t serial = 0;
    TrTime begin{-1, 0};
    TrTime end{-1, 0};
    bool ended = false;
    std::unique_ptr<Slot> tag;
    std::vector<std::unique_ptr<Slot>> values;
    std::unique_ptr<Slot> relationSlot;
    std::vector<Relation> relations;
    TrHistTx* parent = nullptr;
    int32_t depth = 0;
    int32_t children = 0;
    Event beginEvent{kBegin, 0, nullptr};
    Event endEvent{kEnd, 0, nullptr};
    bool logged = true;
    int32_t refs = 0;
    bool pending = false;
    bool unwritten = true;
};

// Owns fibers and transactions; the set and the pending queue only point at them. Setting times
// puts a transaction's two events into the ordered set, releases are counted, and every
// TR_HIST_FLUSH_EVERY releases the settled events are written to the log and leave the set. An
// explicit flush or the destruction of the database writes whatever remains.
struct TrHistDb {
    int mode = 1;
    TrLog* log = nullptr;
    int64_t nextFiber = 1;
    uint64_t nextSerial = 1;
    std::vector<std::unique_ptr<TrHistFiber>> fibers;
    EventSet events;
    int32_t releases = 0;
    bool busy = false;
    bool deferred = false;
    std::deque<TrHistTx*> pending;
    std::unordered_map<TrHistTx*, std::unique_ptr<TrHistTx>> live;
    TrHistObserver observer = nullptr;
    void* observerData = nullptr;
};

namespace {

Slot::~Slot()
{
    if (attr && attr->valueType && !buf.empty())
        zvxDynValueRelease(attr->valueType, buf.data());
}

std::unique_ptr<Slot> makeSlot(TrHistAttr* attr)
{
    auto s = std::make_unique<Slot>();
    s->attr = attr;
    const int32_t n = trMemSize(attr->valueType);
    // At least one byte is kept, so the address is usable even for a type of size zero. The bytes
    // are cleared before the dynamic parts are set up.
    s->buf.assign(static_cast<size_t>(n > 0 ? n : 1), 0);
    zvxDynValueInit(attr->valueType, s->buf.data());
    return s;
}

int64_t eventTime(const Event* e) { return e->kind == kBegin ? e->owner->begin.time : e->owner->end.time; }

bool isLong(const TrHistTx* t) { return t->begin.time != t->end.time; }

// The result is NULL when the parent chain ends early. That happens below a deleted transaction:
// trHistTxDelete cuts the children's parent link but leaves their depth as it was.
const TrHistTx* ancestorAt(const TrHistTx* t, int32_t depth)
{
    while (t && t->depth > depth)
        t = t->parent;
    return t;
}

int bySerial(const TrHistTx* x, const TrHistTx* y) { return x->serial <= y->serial ? -1 : 1; }

// Orders two transactions by the branches they hang from, so that a family stays together. With
// roots 1 and 2, child 3 of 1 and child 4 of 2, comparing 3 with 4 climbs to 1 and 2 and puts 3
// first. Zero means that one is the ancestor of the other, or that a chain was cut; the caller
// then decides by kind and serial.
int ancestry(const TrHistTx* x, const TrHistTx* y)
{
    const int32_t d = std::min(x->depth, y->depth);
    x = ancestorAt(x, d);
    y = ancestorAt(y, d);
    if (!x || !y)
        return 0;
    if (x->serial == y->serial)
        return 0;
    if (x->parent && y->parent && x->parent->serial == y->parent->serial)
        return bySerial(x, y);
    // Climb in step until the parents agree or one side has reached a root. The two nodes left are
    // siblings or roots, and serial numbers settle those.
    while (x->parent && y->parent && x->parent->serial != y->parent->serial) {
        x = x->parent;
        y = y->parent;
    }
    return bySerial(x, y);
}

// Time decides first; the rest orders events at equal times so that the log reads as properly
// nested and adjacent transactions. It reads the owners' times, so those must not change while an
// event is in the set.
int compareEvents(const Event* a, const Event* b)
{
    if (a == b)
        return 0;
    const TrHistTx* x = a->owner;
    const TrHistTx* y = b->owner;
    if (x == y)
        return a->kind == kBegin ? -1 : 1;
    const int64_t ta = eventTime(a), tb = eventTime(b);
    if (ta != tb)
        return ta < tb ? -1 : 1;
    // On one fiber a long transaction's end goes before, and its begin after, whatever else
    // happens at that time. With A 10 to 20, B 20 to 20 and C 20 to 30, the order at 20 is A's
    // end, B's begin, B's end, C's begin.
    if (x->fiber == y->fiber) {
        if (isLong(x))
            return a->kind == kBegin ? 1 : -1;
        if (isLong(y))
            return b->kind == kEnd ? 1 : -1;
        return bySerial(x, y);
    }
    if (!x->parent && !y->parent)
        return bySerial(x, y);
    if (const int c = ancestry(x, y))
        return c;
    // Here one transaction is normally an ancestor of the other. A child is created after its
    // parent and has the larger serial, so its end comes first and its begin second: begin 1,
    // begin 2, end 2, end 1.
    if (a->kind == kEnd && b->kind == kEnd)
        return x->serial > y->serial ? -1 : 1;
    if (a->kind != b->kind)
        return a->kind == kEnd ? 1 : -1;
    return bySerial(x, y);
}

// May destroy the transaction, so callers must not touch it afterwards. Anything still needed,
// such as the parent, has to be read beforehand.
void maybeFree(TrHistTx* t)
{
    if (t->refs > 0 || t->open || t->pending)
        return;
    TrHistDb* db = t->db;
    db->live.erase(t);
}

void insertEvent(Event* e)
{
    TrHistDb* db = e->owner->db;
    db->events.insert(e);
    e->state = 1;
    ++e->owner->refs;
}

// Takes this very event out of the set (a search by order may meet an equal neighbour,
// or the owner's times may have changed since it went in: then the set is walked).
void eraseEvent(Event* e)
{
    EventSet& set = e->owner->db->events;
    auto range = set.equal_range(e);
    for (auto it = range.first; it != range.second; ++it)
        if (*it == e) {
            set.erase(it);
            return;
        }
    for (auto it = set.begin(); it != set.end(); ++it)
        if (*it == e) {
            set.erase(it);
            return;
        }
}

// Also takes out an event in state -1, since a held-back event is still in the set and still
// counted in refs. An event already out is ignored, which lets dropTimes call this
// unconditionally.
void leave(Event* e)
{
    if (e->state == 0)
        return;
    eraseEvent(e);
    e->state = 0;
    --e->owner->refs;
}

void writeEvent(Event* e, int mode);

// The child is done: its parent's held-back last event is written now (it has waited
// for its children), and the parent being done in turn frees the grandparent's.
void releaseParents(TrHistTx* child)
{
    TrHistTx* p = child->parent;
    while (p) {
        if (p->children > 0)
            --p->children;
        if (p->children > 0)
            return;
        // No held event means the parent has not finished on its own account; its own removal will
        // carry on the chain later.
        Event* held = p->beginEvent.state == -1 ? &p->beginEvent
                      : p->endEvent.state == -1 ? &p->endEvent
                                                : nullptr;
        if (!held)
            return;
        // The next parent is fetched now because maybeFree may destroy p. The state goes back to 1
        // first, as writeEvent ignores an event in state -1.
        TrHistTx* up = p->parent;
        held->state = 1;
        writeEvent(held, 1);
        leave(held);
        maybeFree(p);
        p = up;
    }
}

// Removal of an event that is being written (see the header): the owner's last event
// waits while the owner still has children. True when this was the owner's last event,
// so that its parent chain is released once the event has been written.
bool removeWritten(Event* e)
{
    TrHistTx* t = e->owner;
    Event* other = e->kind == kBegin ? &t->endEvent : &t->beginEvent;
    // The partner event is still in the set, so this one can go at once and the transaction lives
    // on through the other.
    if (other->state != 0) {
        leave(e);
        return false;
    }
    if (t->children > 0) {
        e->state = -1;
        return false;
    }
    leave(e);
    return t->parent != nullptr;
}

// Fills the log entry's {state, value} buffer without writing it; logAt does that. A null value
// changes only the state byte and leaves the previous value in place.
void setState(TrHistAttr* a, unsigned char state, const void* value)
{
    void* buf = nullptr;
    if (!a || !a->logged || trLogEntryValue(a->logged, &buf) || !a->type || td_member_count(a->type) < 2)
        return;
    *static_cast<unsigned char*>(trMemberAddr(a->type, 0, buf)) = state;
    if (value)
        trValueCopy(a->valueType, value, trMemberAddr(a->type, 1, buf));
}

// Only mode 1 reaches the log. With another mode the entry buffers are still filled by setState,
// but nothing is written and the fiber's latest time stays put.
void logAt(TrHistAttr* a, int64_t time, int mode)
{
    if (mode != 1 || !a || !a->logged)
        return;
    trLogWriteValue(a->logged, time);
    TrHistFiber* f = a->fiber;
    if (f && time > f->latest.time)
        f->latest = TrTime{time, 0};
}

void writeEvent(Event* e, int mode)
{
    TrHistTx* t = e->owner;
    if (e->state == -1 || !t->logged || (e->kind == kEnd && !t->ended))
        return;
    const int64_t time = eventTime(e);
    t->unwritten = false;
    TrHistFiber* f = t->fiber;
    TrHistDb* db = t->db;
    if (mode == 1 && db->observer)
        db->observer(db->observerData, e->kind, t->serial, time);
    if (e->kind == kEnd) {
        setState(f->tag, 2, nullptr);
        logAt(f->tag, time, mode);
        // Multi attributes are left out because each of their values was already opened and closed
        // at the begin time.
        for (auto& s : t->values)
            if (!s->attr->multi) {
                setState(s->attr, 2, nullptr);
                logAt(s->attr, time, mode);
            }
        return;
    }
    for (auto& s : t->values)
        if (!s->attr->multi) {
            setState(s->attr, 0, s->buf.data());
            logAt(s->attr, time, mode);
        }
    if (t->tag) {
        setState(f->tag, 0, t->tag->buf.data());
        logAt(f->tag, time, mode);
    }
    if (f->relation && t->relationSlot) {
        const type_desc* vt = f->relation->valueType;
        // All relations share one buffer, refilled for each. Every relation is written as state 0
        // and then state 2 at the begin time, so several can follow one another on a single log
        // entry.
        for (const Relation& r : t->relations) {
            unsigned char* b = t->relationSlot->buf.data();
            if (vt && td_member_count(vt) >= 2) {
                std::memcpy(trMemberAddr(vt, 0, b), &r.id, sizeof r.id);
                std::memcpy(trMemberAddr(vt, 1, b), &r.target, sizeof r.target);
            }
            setState(f->relation, 0, b);
            logAt(f->relation, time, mode);
            setState(f->relation, 2, nullptr);
            logAt(f->relation, time, mode);
        }
    }
    // Each slot of a multi attribute becomes its own open and close at the begin time; two values
    // for one attribute give four writes.
    for (auto& s : t->values)
        if (s->attr->multi) {
            setState(s->attr, 0, s->buf.data());
            logAt(s->attr, time, mode);
            setState(s->attr, 2, nullptr);
            logAt(s->attr, time, mode);
        }
    if (mode == 1) {
        int32_t an = 0;
        // The archive number falls back to 0 when the fiber has no tag attribute or the lookup
        // fails.
        if (!f->tag || trLogEntryFirstAN(f->tag->logged, &an))
            an = 0;
        ZvxWrtFile* file = nullptr;
        if (trLogFile(t->db->log, &file) == 0)
            zvxiPutTimeRange(file, static_cast<int64_t>(t->serial), an, t->begin.time, t->begin.delta);
    }
}

void drainPending(TrHistDb* db)
{
    while (!db->pending.empty()) {
        TrHistTx* t = db->pending.front();
        db->pending.pop_front();
        t->pending = false;
        --t->refs;
        maybeFree(t);
    }
}

// The list keeps a transaction alive for a while even with no events in the set. Going over the
// limit empties the whole list, including the entry just added.
void enterPending(TrHistTx* t)
{
    if (t->pending)
        return;
    TrHistDb* db = t->db;
    t->pending = true;
    ++t->refs;
    db->pending.push_back(t);
    if (static_cast<int32_t>(db->pending.size()) > TR_HIST_PENDING_LIMIT)
        drainPending(db);
}

// The batch flush: settled events in order; a fiber with an open transaction waits.
void flushSettled(TrHistDb* db)
{
    for (auto& f : db->fibers)
        f->blocked = false;
    std::vector<Event*> collected;
    // Events are collected first because writing removes them from the set being walked. On a
    // fiber holding 0 to 5 released, 6 to 9 open and 10 to 12 released, only the first is
    // collected: the open one blocks all later events of its fiber, which keeps that fiber's
    // writes in time order.
    for (Event* e : db->events) {
        TrHistFiber* f = e->owner->fiber;
        if (e->state != 1 || f->blocked)
            continue;
        if (e->owner->open) {
            f->blocked = true;
            continue;
        }
        collected.push_back(e);
    }
    for (Event* e : collected) {
        TrHistTx* t = e->owner;
        // A child waits until something of its parent has been written. Skipped events stay in the
        // set in state 1 and are tried again by the next flush.
        if (e->state != 1 || (t->parent && t->parent->unwritten))
            continue;
        // Removal comes before writing on purpose: if it holds the event back with state -1,
        // writeEvent does nothing, and releaseParents writes it later.
        const bool last = removeWritten(e);
        writeEvent(e, 1);
        if (last)
            releaseParents(t);
        maybeFree(t);
    }
}

// Everything in the set, in order, written and dropped.
void flushAll(TrHistDb* db, int mode)
{
    std::vector<Event*> all(db->events.begin(), db->events.end());
    for (Event* e : all) {
        if (e->state == -1)
            e->state = 1;
        writeEvent(e, mode);
    }
    for (Event* e : all) {
        if (mode == 1)
            leave(e);
        maybeFree(e->owner);
    }
}

void dropTimes(TrHistTx* t)
{
    leave(&t->beginEvent);
    leave(&t->endEvent);
}

}  // namespace

TrHistDb* trHistCreate(TrLog* log)
{
    auto db = std::make_unique<TrHistDb>();
    db->log = log;
    return db.release();
}

void trHistDestroy(TrHistDb* db)
{
    if (!db)
        return;
    flushAll(db, 1);
    trLogFlush(db->log);
    db->pending.clear();
    db->events.clear();
    // The slots in these transactions read their attributes while being destroyed, and the
    // attributes belong to the fibers, so the transactions go before the database itself.
    db->live.clear();
    std::unique_ptr<TrHistDb> owned(db);
}

void trHistFlush(TrHistDb* db)
{
    if (!db)
        return;
    flushAll(db, 1);
    trLogFlush(db->log);
}

TrHistFiber* trHistFiberCreate(TrHistDb* db)
{
    if (!db)
        return nullptr;
    auto f = std::make_unique<TrHistFiber>();
    f->db = db;
    f->number = db->nextFiber++;
    TrHistFiber* raw = f.get();
    db->fibers.push_back(std::move(f));
    return raw;
}

int64_t trHistFiberNumber(const TrHistFiber* fiber) { return fiber ? fiber->number : 0; }

namespace {
TrHistAttr* newAttr(TrHistFiber* f, const type_desc* type, TrLogEntry* logged, int multi)
{
    if (!f)
        return nullptr;
    auto a = std::make_unique<TrHistAttr>();
    a->fiber = f;
    a->type = type;
    // Stays NULL for a type with fewer than two members; setState then writes nothing for the
    // attribute.
    a->valueType = type && td_member_count(type) >= 2 ? type->u.members[1].type : nullptr;
    a->logged = logged;
    a->multi = multi;
    TrHistAttr* raw = a.get();
    f->owned.push_back(std::move(a));
    return raw;
}
}  // namespace

TrHistAttr* trHistTagAttr(TrHistFiber* fiber, const type_desc* type, TrLogEntry* logged)
{
    TrHistAttr* a = newAttr(fiber, type, logged, 0);
    if (a)
        fiber->tag = a;
    return a;
}

TrHistAttr* trHistRelationAttr(TrHistFiber* fiber, const type_desc* type, TrLogEntry* logged)
{
    // Relations count as multi: one transaction can have many, and each is opened and closed at
    // the begin time.
    TrHistAttr* a = newAttr(fiber, type, logged, 1);
    if (a)
        fiber->relation = a;
    return a;
}

TrHistAttr* trHistAttrAdd(TrHistFiber* fiber, const type_desc* type, TrLogEntry* logged, int multi)
{
    TrHistAttr* a = newAttr(fiber, type, logged, multi ? 1 : 0);
    if (a)
        fiber->attrs.push_back(a);
    return a;
}

// The parent must still be alive, as it is linked and its child count raised. The new transaction
// is open, so it survives even if entering the pending list drains that list.
TrHistTx* trHistTxCreate(TrHistFiber* fiber, TrHistTx* parent)
{
    if (!fiber)
        return nullptr;
    TrHistDb* db = fiber->db;
    auto t = std::make_unique<TrHistTx>();
    t->db = db;
    t->fiber = fiber;
    t->serial = db->nextSerial++;
    t->beginEvent.owner = t.get();
    t->endEvent.owner = t.get();
    // The log state is taken once, here. A later trHistSetLogState affects only transactions
    // created after it.
    t->logged = fiber->logState != 0;
    if (parent) {
        t->parent = parent;
        t->depth = parent->depth + 1;
        ++parent->children;
    }
    TrHistTx* raw = t.get();
    db->live.emplace(raw, std::move(t));
    enterPending(raw);
    return raw;
}

uint64_t trHistTxSerial(const TrHistTx* tx) { return tx ? tx->serial : 0; }

// The events leave the set before the times change, since their place depends on those times. A
// negative begin, or one after the stored end, clears both times and leaves the transaction
// without events: end 20 with begin 25 gives -1 and -1.
void trHistTxSetBegin(TrHistTx* t, TrTime when)
{
    if (!t)
        return;
    dropTimes(t);
    enterPending(t);
    if (when.time < 0 || (t->end.time >= 0 && t->end.time < when.time)) {
        t->begin = t->end = TrTime{-1, 0};
        return;
    }
    const bool endKnown = t->end.time >= 0;
    t->begin = when;
    if (!endKnown) {
        t->end = when;
        t->ended = false;
    }
    insertEvent(&t->beginEvent);
    insertEvent(&t->endEvent);
}

void trHistTxSetEnd(TrHistTx* t, TrTime when)
{
    if (!t)
        return;
    dropTimes(t);
    if (when.time < 0 || (t->begin.time >= 0 && when.time < t->begin.time)) {
        t->begin = t->end = TrTime{-1, 0};
        return;
    }
    t->end = when;
    // With no begin known, the end serves for both and the transaction has zero length.
    if (t->begin.time < 0)
        t->begin = when;
    t->ended = true;
    insertEvent(&t->beginEvent);
    insertEvent(&t->endEvent);
}

int trHistTxSetAttr(TrHistTx* t, TrHistAttr* attr, const void* value)
{
    if (!t || !attr || !value)
        return 1;
    Slot* slot = nullptr;
    // A plain attribute keeps one slot and the last value wins; a multi attribute gets a new slot
    // on every call.
    if (!attr->multi)
        for (auto& s : t->values)
            if (s->attr == attr)
                slot = s.get();
    if (!slot) {
        t->values.push_back(makeSlot(attr));
        slot = t->values.back().get();
    }
    trValueCopy(attr->valueType, value, slot->buf.data());
    return 0;
}

int trHistTxSetTag(TrHistTx* t, const void* value)
{
    if (!t || !value || !t->fiber->tag)
        return 1;
    if (!t->tag)
        t->tag = makeSlot(t->fiber->tag);
    trValueCopy(t->fiber->tag->valueType, value, t->tag->buf.data());
    return 0;
}

int trHistTxAddRelation(TrHistTx* t, int32_t id, int32_t zero, uint64_t target)
{
    if (!t || !t->fiber->relation)
        return 1;
    if (!t->relationSlot)
        t->relationSlot = makeSlot(t->fiber->relation);
    // The target is kept as a number, not a pointer, so the relation does not keep the target
    // transaction alive.
    t->relations.push_back(Relation{id, zero, target});
    return 0;
}

void trHistTxRelease(TrHistTx* t)
{
    if (!t)
        return;
    TrHistDb* db = t->db;
    db->busy = true;
    // Cleared before the flush so that this transaction's own events already count as settled.
    t->open = false;
    if (++db->releases >= TR_HIST_FLUSH_EVERY) {
        db->releases = 0;
        flushSettled(db);
    }
    db->busy = false;
    if (db->deferred) {
        db->deferred = false;
        drainPending(db);
        flushAll(db, 2);
    }
    maybeFree(t);
}

// Works only on a transaction that is still open; after release the call does nothing. Its events
// and pending entry are dropped unwritten, which brings refs to zero, so the pointer is invalid on
// return.
void trHistTxDelete(TrHistTx* t)
{
    if (!t || !t->open)
        return;
    dropTimes(t);
    TrHistDb* db = t->db;
    if (t->pending) {
        db->pending.erase(std::remove(db->pending.begin(), db->pending.end(), t), db->pending.end());
        t->pending = false;
        --t->refs;
    }
    // A deleted child no longer holds its parent's last event back.
    if (t->parent && t->parent->children > 0)
        --t->parent->children;
    // Surviving children become roots, because compareEvents and releaseParents would otherwise
    // follow a pointer to a destroyed parent.
    for (auto& [raw, owned] : db->live)
        if (raw->parent == t)
            raw->parent = nullptr;
    t->open = false;
    maybeFree(t);
}

void trHistSetLogState(TrHistFiber* fiber, int state)
{
    if (fiber)
        fiber->logState = state;
}

// Places a temporary transaction in the event order and looks at what surrounds it. With 10 to 20
// on the fiber, a request for 20 to 30 is free, since the old end sorts before the new begin; 15
// to 30 is not, since the end at 20 falls between.
int trHistFiberFree(TrHistFiber* fiber, TrTime begin, TrTime end)
{
    if (!fiber)
        return 0;
    TrHistDb* db = fiber->db;
    TrHistTx probe;
    probe.db = db;
    probe.fiber = fiber;
    // The next serial is borrowed without being used up, so the probe ranks as the newest
    // transaction and no number is lost.
    probe.serial = db->nextSerial;
    probe.begin = begin;
    probe.end = end;
    probe.beginEvent.owner = &probe;
    probe.endEvent.owner = &probe;
    auto b = db->events.insert(&probe.beginEvent);
    auto e = db->events.insert(&probe.endEvent);
    int free = 1;
    if (b != db->events.begin()) {
        const Event* before = *std::prev(b);
        if (before->kind == kBegin && before->owner->fiber == fiber)
            free = 0;
    }
    auto after = std::next(e);
    if (after != db->events.end() && (*after)->kind == kEnd && (*after)->owner->fiber == fiber)
        free = 0;
    for (auto it = std::next(b); free && it != e && it != db->events.end(); ++it)
        if ((*it)->owner->fiber == fiber)
            free = 0;
    // The probe lives on the stack, so its two events must be gone before returning. They were
    // inserted directly, without insertEvent, and are removed by iterator, so no state or refs
    // need undoing.
    db->events.erase(b);
    db->events.erase(e);
    return free;
}

void trHistSetObserver(TrHistDb* db, TrHistObserver observer, void* user)
{
    if (db) {
        db->observer = observer;
        db->observerData = user;
    }
}

// Held-back events are included, as they remain in the set until their children are done.
int32_t trHistEventCount(const TrHistDb* db) { return db ? static_cast<int32_t>(db->events.size()) : 0; }
// Counts released transactions too, as long as events or the pending list still hold them.
int32_t trHistLiveCount(const TrHistDb* db) { return db ? static_cast<int32_t>(db->live.size()) : 0; }

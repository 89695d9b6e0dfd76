// Transaction engine: databases, streams, fibers, attributes and transactions.
#include "txn/tr_engine.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "txn/tr_history.h"
#include "txn/tr_trace.h"
#include "txn/tr_kinds.h"
#include "txn/tr_log.h"
#include "txn/tr_typemake.h"
#include "txn/tr_values.h"
#include "types/tr_common.h"
#include "types/tr_debug.h"
#include "types/tr_types.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "types/td_intern.h"
#include "zvx/writer/zvx_wstate.h"

// Keeps the tree of database, streams, fibers and attributes, and places transactions on the
// fibers. A begin call picks or makes a fiber, createTx opens a history transaction there, and
// closeTx ends it. Structural changes set stale bits on the way up to the stream, where callbacks
// run; descriptors and number lists are rebuilt later, when asked for or at a flush. Time checks
// share the fiber's last time and the database mode. The database must outlive its nodes and
// transactions, since both reach the log and history through it.
struct TrEngObj {
    int32_t kind = 0;
    std::string name;
    TrEngObj* parent = nullptr;
    // Sibling link of the navigation list that starts at the parent's firstChild. It carries no
    // ownership; that lies in owned.
    TrEngObj* next = nullptr;
    int32_t childCount = 0;
    TrEngObj* firstChild = nullptr;
    uint32_t flags = 0;
    // For an attribute, the numbers of its log entry; for a fiber or stream, the joined lists of
    // its parts, current only while the number stale bit is clear.
    std::vector<int32_t> ans;
    // Borrowed: descriptors belong to the log file or to strayTypes, so replacing this pointer
    // must not free the old layout.
    type_desc* type = nullptr;
    TrEngCallback ansChanged = nullptr;
    void* ansData = nullptr;
    TrEngCallback tdChanged = nullptr;
    void* tdData = nullptr;
    // Holds the nodes created under this one, including those missing from the firstChild list:
    // the tag, serialNumber and relation attributes and the nested fiber.
    std::vector<std::unique_ptr<TrEngObj>> owned;

    // Database.
    int32_t mode = 0;
    TrLog* log = nullptr;
    TrHistDb* hist = nullptr;
    type_desc* builtinRelType = nullptr;
    // Built on first need and shared by fibers as the starting type of their relation attribute.
    // Names registered later reach a fiber through relTypeStale, not through this pointer.
    type_desc* registeredRelType = nullptr;
    TrRegistry* relations = nullptr;
    std::vector<type_desc*> strayTypes;  // made while the log had no file

    // Stream.
    int32_t concurrency = 0;
    char prefix = 0;
    int32_t builtinRelations = 0;
    int32_t logState = 1;
    int32_t reverseRelations = 0;

    // Fiber.
    int32_t relTypeStale = 1;
    int32_t busy = 0;
    // The open transaction while busy is 1. Borrowed, so whoever frees the transaction must clear
    // it first.
    TrEngTx* active = nullptr;
    // Time of the latest begin or end on this fiber; the value before it is kept in prevLastTime
    // so that trEngTxDelete can step back.
    int64_t lastTime = TR_ENG_TIME_START;
    int64_t prevLastTime = TR_ENG_TIME_START;
    TrEngObj* stateAttr = nullptr;
    TrEngObj* serialAttr = nullptr;
    TrEngObj* relationAttr = nullptr;
    TrEngObj* nested = nullptr;
    TrHistFiber* fiberHist = nullptr;
    std::vector<std::unique_ptr<char[]>> stateNames;  // literals 1 and up, in order of first use

    // Attribute.
    TrLogEntry* entry = nullptr;
    TrHistAttr* attrHist = nullptr;
};

// Handle for one transaction, released by createTx to the caller and freed by trEngTxDelete or
// trEngTxFree. The type name points into the fiber's stateNames, so it is not freed with the
// handle.
struct TrEngTx {
    const char* typeName = nullptr;
    int32_t typeId = 0;
    TrEngObj* fiber = nullptr;
    TrEngObj* stream = nullptr;
    int32_t ended = 0;
    int64_t begin = 0;
    // A value of -1 means the transaction is still open; trEngTxBeginAndEnd relies on this when it
    // compares a child with its parent's end.
    int64_t end = -1;
    TrHistTx* hist = nullptr;
};

namespace {

// Stale bits for TrEngObj::flags. The descriptor and the number list go stale separately, because
// a new enumeration changes the type but not the numbers.
constexpr uint32_t kTypeStale = 0x1;
constexpr uint32_t kAnsStale = 0x2;

TrEngObj* databaseOf(TrEngObj* n)
{
    while (n && n->kind != TR_ENG_DATABASE)
        n = n->parent;
    return n;
}

// Every descriptor the engine makes is released only when the file closes: the file's
// symbols and logger may refer to a layout after a newer one replaced it, and after the
// database is gone.
type_desc* kept(TrEngObj* db, type_desc* td)
{
    // Null passes straight through, so callers can wrap a maker call in this function and test the
    // result once.
    if (!td || !db)
        return td;
    ZvxWrtFile* file = nullptr;
    // When there is no file yet, or the file does not take the descriptor, the database holds it
    // and trEngDatabaseDestroy frees it after the log is closed.
    if (!db->log || trLogFile(db->log, &file) != 0 || !zvxiKeepType(file, td))
        db->strayTypes.push_back(td);
    return td;
}

TrEngObj* streamOf(TrEngObj* n)
{
    while (n && n->kind != TR_ENG_STREAM)
        n = n->parent;
    return n;
}

// Marks the node and its ancestors up to the stream, stopping at the first node whose kind lies
// outside the stream to attribute range. Callbacks run synchronously inside the call that made the
// change, and they run again even if the bit was already set.
void notify(TrEngObj* node, uint32_t bits)
{
    for (TrEngObj* n = node; n && n->kind >= TR_ENG_STREAM && n->kind <= TR_ENG_ATTRIBUTE; n = n->parent) {
        n->flags |= bits;
        if (n->kind == TR_ENG_STREAM) {
            if ((bits & kAnsStale) && n->ansChanged)
                n->ansChanged(n, n->ansData);
            if ((bits & kTypeStale) && n->tdChanged)
                n->tdChanged(n, n->tdData);
        }
    }
}

// Gives the parent ownership and sets the back link, but does not make the node reachable through
// firstChild; that takes appendChild or one of the named fiber pointers.
TrEngObj* adopt(TrEngObj* parent, std::unique_ptr<TrEngObj> child)
{
    TrEngObj* raw = child.get();
    raw->parent = parent;
    parent->owned.push_back(std::move(child));
    return raw;
}

// Adds at the tail, so list order is creation order. The rebuild functions and trEngStreamGetValue
// depend on that order to match children with member positions.
void appendChild(TrEngObj* parent, TrEngObj* child)
{
    if (!parent->firstChild) {
        parent->firstChild = child;
    } else {
        TrEngObj* last = parent->firstChild;
        while (last->next)
            last = last->next;
        last->next = child;
    }
    ++parent->childCount;
}

// Attribute node (kind 4) over a log entry; both stale bits are set and propagated.
TrEngObj* makeAttrNode(TrEngObj* fiber, const char* name, type_desc* type, TrLogEntry* entry,
                       TrHistAttr* hist)
{
    auto n = std::make_unique<TrEngObj>();
    n->kind = TR_ENG_ATTRIBUTE;
    n->name = name;
    n->type = type;
    n->entry = entry;
    n->attrHist = hist;
    int32_t count = 0;
    int32_t* ans = nullptr;
    // The node keeps its own copy and the log's array is freed at once. If either call fails, the
    // list stays empty and the node is still created.
    if (trLogEntryANCount(entry, &count) == 0 && trLogEntryANs(entry, &ans) == 0) {
        n->ans.assign(ans, ans + count);
        trLogFreeANs(ans);
    }
    n->flags = kTypeStale | kAnsStale;
    TrEngObj* raw = adopt(fiber, std::move(n));
    notify(fiber, kTypeStale | kAnsStale);
    return raw;
}

type_desc* inactiveEnum(TrEngObj* db)
{
    const char* names[] = {"<Inactive>"};
    return kept(db, trMakeEnum(names, 1));
}

// Algorithm of fiber creation: history, tag and serial-number attributes.
TrEngObj* makeFiber(TrEngObj* db, TrEngObj* owner, const std::string& name)
{
    auto f = std::make_unique<TrEngObj>();
    f->kind = TR_ENG_FIBER;
    f->name = name;
    f->fiberHist = trHistFiberCreate(db->hist);
    if (!f->fiberHist)
        return nullptr;
    // Adopted before its attributes exist, because makeAttrNode notifies through the parent link.
    // If a later step fails, the fiber stays owned by its parent but is not linked as a child or
    // nested fiber.
    TrEngObj* fiber = adopt(owner, std::move(f));

    // A fresh fiber has seen no transaction type, so its tag enumeration holds just the idle
    // literal; stateIdOf replaces the type as names arrive.
    type_desc* inactive = inactiveEnum(db);
    type_desc* tagType = inactive ? kept(db, trMakeAttrType(TD_TR_ATTR_PRV, inactive, 0x2)) : nullptr;
    TrLogEntry* tagEntry = nullptr;
    if (!tagType || trLogEntryCreate(db->log, tagType, &tagEntry))
        return nullptr;
    TrHistAttr* tagHist = trHistTagAttr(fiber->fiberHist, tagType, tagEntry);
    fiber->stateAttr = makeAttrNode(fiber, "tag", tagType, tagEntry, tagHist);

    type_desc* serialType = kept(db, trMakeAttrType(TD_TR_ATTR_PRV, td_builtin_time64(), 0));
    TrLogEntry* serialEntry = nullptr;
    if (!serialType || trLogEntryCreate(db->log, serialType, &serialEntry))
        return nullptr;
    TrHistAttr* serialHist = trHistAttrAdd(fiber->fiberHist, serialType, serialEntry, 0);
    fiber->serialAttr = makeAttrNode(fiber, "serialNumber", serialType, serialEntry, serialHist);
    fiber->flags |= kTypeStale | kAnsStale;
    return fiber;
}

std::string fiberName(char prefix, int32_t number) { return std::string(1, prefix) + std::to_string(number); }

TrEngObj* newTopFiber(TrEngObj* stream)
{
    TrEngObj* db = databaseOf(stream);
    // Fibers are numbered by position: with prefix 'f' the first is f0, the next f1.
    const int32_t number = stream->firstChild ? stream->childCount : 0;
    TrEngObj* f = makeFiber(db, stream, fiberName(stream->prefix, number));
    if (!f)
        return nullptr;
    f->logState = stream->logState;
    trHistSetLogState(f->fiberHist, f->logState);
    appendChild(stream, f);
    // makeFiber already notified, but before the fiber was in the child list. This second call
    // makes sure a rebuild triggered by a callback finds it.
    notify(stream, kTypeStale | kAnsStale);
    return f;
}

// Returns the one fiber that holds children of transactions on this fiber, making it on first use.
// Children of children go one level deeper, which forms a chain through nested. The result may be
// busy, so callers that pass a parent test for that.
TrEngObj* nestedOf(TrEngObj* parentFiber)
{
    if (parentFiber->nested)
        return parentFiber->nested;
    TrEngObj* stream = streamOf(parentFiber);
    TrEngObj* f =
        makeFiber(databaseOf(parentFiber), parentFiber, fiberName(stream ? stream->prefix : 'f', 0));
    if (!f)
        return nullptr;
    // Starting from the parent's last time makes a first child that begins earlier count as late:
    // with the parent begun at 100, a child at 90 is caught by createTx.
    f->lastTime = f->prevLastTime = parentFiber->lastTime;
    f->logState = parentFiber->logState;
    trHistSetLogState(f->fiberHist, f->logState);
    parentFiber->nested = f;
    notify(parentFiber, kTypeStale | kAnsStale);
    return f;
}

// Fiber choice; *looked counts the fibers looked at (a new one counting as one more).
TrEngObj* findFiber(TrEngObj* stream, int64_t now, int64_t begin, int64_t end, TrEngTx* parent,
                    int32_t* looked)
{
    *looked = 0;
    // A child does not search the stream: its place is fixed by the parent's fiber, even when that
    // nested fiber is busy.
    if (parent) {
        ++*looked;
        return nestedOf(parent->fiber);
    }
    // An open-ended request, or a stream without positive concurrency, takes the first idle fiber.
    // A begin at or after the current log time accepts any idle fiber, even one whose last time is
    // later: with now 50, begin 60 and last time 70 the fiber is chosen, and createTx then applies
    // the late rule.
    if (end < 0 || stream->concurrency <= 0) {
        for (TrEngObj* f = stream->firstChild; f; f = f->next) {
            ++*looked;
            if (!f->busy && (begin >= now || f->lastTime <= begin))
                return f;
        }
    } else {
        // With both times known, the history is asked whether the span is free, so a transaction
        // can be placed in a gap between earlier ones instead of after the fiber's last time.
        for (TrEngObj* f = stream->firstChild; f; f = f->next) {
            ++*looked;
            if (trHistFiberFree(f->fiberHist, TrTime{begin, 0}, TrTime{end, 0}))
                return f;
        }
    }
    ++*looked;
    return newTopFiber(stream);
}

// The fiber's enumeration of type names: the id of the name, adding it when new.
int32_t stateIdOf(TrEngObj* fiber, const char* name, const char** stored)
{
    // Names are compared by content and ids are positions plus one, because 0 is the idle literal.
    // After "read" and then "write", "read" is 1, "write" is 2 and the enumeration has three
    // literals.
    for (size_t i = 0; i < fiber->stateNames.size(); ++i)
        if (std::strcmp(fiber->stateNames[i].get(), name) == 0) {
            *stored = fiber->stateNames[i].get();
            return static_cast<int32_t>(i + 1);
        }
    const size_t n = std::strlen(name);
    // Each name has its own heap block, so the pointer given out stays valid when the vector grows
    // and moves its elements.
    auto copy = std::make_unique<char[]>(n + 1);
    std::memcpy(copy.get(), name, n + 1);
    fiber->stateNames.push_back(std::move(copy));
    std::vector<const char*> names{"<Inactive>"};
    for (auto& s : fiber->stateNames)
        names.push_back(s.get());
    TrEngObj* db = databaseOf(fiber);
    // A new name needs a whole new enumeration. The one it replaces is not freed here, as kept
    // holds it until the file closes. If building fails, the fiber keeps its former tag type and
    // the id is still returned.
    type_desc* e = kept(db, trMakeEnum(names.data(), static_cast<int32_t>(names.size())));
    type_desc* attr = e ? kept(db, trMakeAttrType(TD_TR_ATTR_PRV, e, 0x2)) : nullptr;
    if (attr && fiber->stateAttr) {
        fiber->stateAttr->type = attr;
        notify(fiber->stateAttr, kTypeStale);
    }
    *stored = fiber->stateNames.back().get();
    return static_cast<int32_t>(fiber->stateNames.size());
}

// Opens a transaction on a fiber already chosen by findFiber and hands the handle to the caller.
// The late and adjusted codes come with a valid transaction; TR_ENG_NO_MEMORY comes without one
// and leaves the fiber's times and busy state as they were.
int32_t createTx(bool check, TrEngObj* fiber, const char* typeName, int64_t begin, TrEngTx* parent,
                 TrEngTx** out)
{
    TrEngObj* db = databaseOf(fiber);
    bool late = false;
    // Mode bit 1 moves the time and bit 2 reports it. With last time 100 and begin 80: mode 0
    // keeps 80 and returns OK, mode 1 uses 100 and returns OK, mode 2 keeps 80 and returns
    // TR_ENG_BEGIN_LATE, mode 3 uses 100 and returns TR_ENG_BEGIN_ADJUSTED.
    if (check && fiber->lastTime > begin) {
        late = true;
        if (db->mode & 1)
            begin = fiber->lastTime;
    }
    auto tx = std::make_unique<TrEngTx>();
    tx->typeId = stateIdOf(fiber, typeName, &tx->typeName);
    tx->fiber = fiber;
    tx->stream = streamOf(fiber);
    tx->begin = begin;
    tx->end = -1;
    tx->hist = trHistTxCreate(fiber->fiberHist, parent ? parent->hist : nullptr);
    if (!tx->hist)
        return TR_ENG_NO_MEMORY;
    trHistTxSetBegin(tx->hist, TrTime{begin, 0});
    trHistTxSetTag(tx->hist, &tx->typeId);
    const uint64_t serial = trHistTxSerial(tx->hist);
    trHistTxSetAttr(tx->hist, fiber->serialAttr->attrHist, &serial);
    fiber->busy = 1;
    fiber->active = tx.get();
    // The old value must be saved before the next line overwrites it.
    fiber->prevLastTime = fiber->lastTime;
    fiber->lastTime = begin;
    *out = tx.release();
    if (late && (db->mode & 2))
        return (db->mode & 1) ? TR_ENG_BEGIN_ADJUSTED : TR_ENG_BEGIN_LATE;
    return TR_ENG_OK;
}

// Ends the transaction and makes the fiber idle, whatever the time check finds. A late or adjusted
// code therefore still means the transaction has ended.
int32_t closeTx(bool check, TrEngObj* fiber, TrEngTx* tx, int64_t end)
{
    TrEngObj* db = databaseOf(fiber);
    int32_t result = TR_ENG_OK;
    fiber->busy = 0;
    fiber->active = nullptr;
    if (check) {
        int64_t latest = fiber->lastTime;
        // Walks the whole nested chain, so a parent is compared with its deepest descendants too.
        // With the parent begun at 20, a child ended at 50 and end 40, mode bit 1 moves the end to
        // 50.
        for (TrEngObj* n = fiber->nested; n; n = n->nested)
            latest = n->lastTime > latest ? n->lastTime : latest;
        if (latest > end) {
            if (db->mode & 1)
                end = latest;
            if (db->mode & 2)
                result = (db->mode & 1) ? TR_ENG_END_ADJUSTED : TR_ENG_END_LATE;
        }
    }
    fiber->prevLastTime = fiber->lastTime;
    fiber->lastTime = end;
    tx->end = end;
    tx->ended = 1;
    trHistTxSetEnd(tx->hist, TrTime{end, 0});
    return result;
}

// Type of a fiber from its parts (nested fiber first, recursively).
void rebuildFiberType(TrEngObj* f)
{
    if (f->nested && (f->nested->flags & kTypeStale))
        rebuildFiberType(f->nested);
    std::vector<td_member> m;
    auto add = [&](TrEngObj* n) {
        if (!n)
            return;
        td_member x{};
        x.name = n->name.c_str();
        x.type = n->type;
        m.push_back(x);
    };
    add(f->stateAttr);
    add(f->serialAttr);
    add(f->relationAttr);
    for (TrEngObj* a = f->firstChild; a; a = a->next)
        add(a);
    add(f->nested);
    // The stale bit is cleared only when a new descriptor was made; after a failure the former
    // type stays and the next rebuild tries again.
    if (type_desc* t =
            kept(databaseOf(f), trMakeAggregate(TD_TR_FIBER, static_cast<uint32_t>(m.size()), m.data()))) {
        f->type = t;
        f->flags &= ~kTypeStale;
        for (TrEngObj* n : {f->stateAttr, f->serialAttr, f->relationAttr})
            if (n)
                n->flags &= ~kTypeStale;
    }
}

int32_t rebuildStreamType(TrEngObj* s)
{
    // The stream bit covers its whole subtree, because notify sets it on the way up; a clear bit
    // means no fiber needs a look.
    if (!(s->flags & kTypeStale))
        return TR_ENG_OK;
    std::vector<td_member> m;
    for (TrEngObj* f = s->firstChild; f; f = f->next) {
        if (f->flags & kTypeStale)
            rebuildFiberType(f);
        td_member x{};
        x.name = f->name.c_str();
        x.type = f->type;
        m.push_back(x);
    }
    type_desc* t =
        kept(databaseOf(s), trMakeAggregate(TD_TR_STREAM, static_cast<uint32_t>(m.size()), m.data()));
    if (!t)
        return TR_ENG_NO_DATABASE;
    s->type = t;
    s->flags &= ~kTypeStale;
    return TR_ENG_OK;
}

// Collects the numbers of the nested fiber first, then joins them last, matching the member order
// of rebuildFiberType. A fiber that is not stale keeps its list and is just copied by the caller.
void rebuildFiberANs(TrEngObj* f)
{
    if (f->nested && (f->nested->flags & kAnsStale))
        rebuildFiberANs(f->nested);
    std::vector<int32_t> ans;
    auto add = [&](TrEngObj* n) {
        if (!n)
            return;
        ans.insert(ans.end(), n->ans.begin(), n->ans.end());
        n->flags &= ~kAnsStale;
    };
    add(f->stateAttr);
    add(f->serialAttr);
    add(f->relationAttr);
    for (TrEngObj* a = f->firstChild; a; a = a->next)
        add(a);
    if (f->nested)
        ans.insert(ans.end(), f->nested->ans.begin(), f->nested->ans.end());
    f->ans = std::move(ans);
    f->flags &= ~kAnsStale;
}

int32_t rebuildStreamANs(TrEngObj* s)
{
    if (!(s->flags & kAnsStale))
        return TR_ENG_OK;
    std::vector<int32_t> ans;
    for (TrEngObj* f = s->firstChild; f; f = f->next) {
        if (f->flags & kAnsStale)
            rebuildFiberANs(f);
        ans.insert(ans.end(), f->ans.begin(), f->ans.end());
    }
    s->ans = std::move(ans);
    s->flags &= ~kAnsStale;
    return TR_ENG_OK;
}

// Cached for the life of the database, since the built-in relation table is fixed. The placeholder
// at position 0 makes an enumeration position equal to its relation id.
type_desc* builtinRelationType(TrEngObj* db)
{
    if (db->builtinRelType)
        return db->builtinRelType;
    std::vector<const char*> names{"<Invalid>"};
    for (int32_t id = 1; id <= TR_RELATION_COUNT; ++id)
        names.push_back(trRelationName(id));
    type_desc* e = kept(db, trMakeEnum(names.data(), static_cast<int32_t>(names.size())));
    td_member m[2]{};
    m[0].name = "id";
    m[0].type = e;
    m[1].name = "target";
    m[1].type = td_builtin_time64();
    db->builtinRelType = e ? kept(db, trMakeAggregate(TD_TR_ATTR_PRV, 2, m)) : nullptr;
    return db->builtinRelType;
}

// Builds a new type on each call because the registry can grow. A missing name becomes an empty
// literal, so later names keep the position that equals their id.
type_desc* registeredRelationType(TrEngObj* db)
{
    std::vector<std::string> held{"<Invalid>"};
    const int32_t count = db->relations ? tr_registry_count(db->relations) : 0;
    for (int32_t id = 1; id <= count; ++id) {
        const char* n = tr_registry_name_of(db->relations, id);
        held.emplace_back(n ? n : "");
    }
    // Pointers are taken only after the string list is complete: growing it moves the strings, and
    // short strings carry their characters along, which would leave earlier pointers dangling.
    std::vector<const char*> names;
    for (auto& h : held)
        names.push_back(h.c_str());
    type_desc* e = kept(db, trMakeEnum(names.data(), static_cast<int32_t>(names.size())));
    td_member m[2]{};
    m[0].name = "id";
    m[0].type = e;
    m[1].name = "target";
    m[1].type = td_builtin_time64();
    return e ? kept(db, trMakeAggregate(TD_TR_ATTR_PRV, 2, m)) : nullptr;
}

// Reaches the nested chain of every listed fiber. Nothing is rebuilt here; each fiber renews its
// relation type when it next records a registered relation.
void markRelationTypesStale(TrEngObj* db)
{
    for (TrEngObj* s = db->firstChild; s; s = s->next)
        for (TrEngObj* f = s->firstChild; f; f = f->next)
            for (TrEngObj* n = f; n; n = n->nested)
                n->relTypeStale = 1;
}

int32_t relationAttrOf(TrEngObj* db, TrEngObj* fiber, bool builtin)
{
    // The first relation recorded on a fiber settles the attribute and its log entry; later calls
    // reuse them.
    if (fiber->relationAttr)
        return TR_ENG_OK;
    type_desc* value = nullptr;
    if (builtin) {
        value = builtinRelationType(db);
    } else {
        if (!db->registeredRelType)
            db->registeredRelType = registeredRelationType(db);
        value = db->registeredRelType;
    }
    type_desc* attr = value ? kept(db, trMakeAttrType(TD_TR_ATTR_PRV, value, 0)) : nullptr;
    if (!attr)
        return TR_ENG_NO_DATABASE;
    TrLogEntry* entry = nullptr;
    if (const int32_t r = trLogEntryCreate(db->log, attr, &entry))
        return r;
    TrHistAttr* hist = trHistRelationAttr(fiber->fiberHist, attr, entry);
    fiber->relationAttr = makeAttrNode(fiber, "relation", attr, entry, hist);
    return TR_ENG_OK;
}

int32_t recordRelation(TrEngTx* source, TrEngTx* target, const char* name, int direction)
{
    if (!name)
        return TR_ENG_NULL_HANDLE;
    TrEngObj* db = databaseOf(source->fiber);
    // One stream with built-in relations on either side is enough to look the name up in the fixed
    // table instead of the registry.
    const bool builtin = (source->stream && source->stream->builtinRelations) ||
                         (target->stream && target->stream->builtinRelations);
    TrEngObj* fiber = source->fiber;
    if (const int32_t r = relationAttrOf(db, fiber, builtin))
        return r;
    int32_t id = 0;
    if (builtin) {
        id = trRelationOfName(name);
    } else {
        // A changed count is how a newly registered name is noticed. Existing fibers then hold
        // enumerations without that literal, this fiber included, so the mark must come before the
        // stale test below.
        const int32_t before = tr_registry_count(db->relations);
        id = tr_registry_id_of(db->relations, name, 1);
        if (tr_registry_count(db->relations) != before)
            markRelationTypesStale(db);
        if (fiber->relTypeStale) {
            if (type_desc* value = registeredRelationType(db)) {
                type_desc* attr = fiber->relationAttr->type;
                // Member 1 is the value part of an attribute type. It is replaced in place, so the
                // attribute keeps its descriptor, while notify makes the enclosing fiber and
                // stream types rebuild.
                if (attr && td_member_count(attr) >= 2)
                    attr->u.members[1].type = value;
                notify(fiber->relationAttr, kTypeStale);
                fiber->relTypeStale = 0;
            }
        }
    }
    // The sign carries the direction: id 3 is stored as 3 on the source and as -3 on the reverse
    // record. The partner is identified by its serial number. Id 0 records nothing, yet the call
    // returns OK.
    if (id != 0)
        trHistTxAddRelation(source->hist, direction ? -id : id, 0, trHistTxSerial(target->hist));
    return TR_ENG_OK;
}

void freeTx(TrEngTx* tx) { std::unique_ptr<TrEngTx> owned(tx); }

int32_t readMode()
{
    const char* v = std::getenv("QZT_TR_ADJUST_TIMES");
    if (!v)
        return 0;
    // The mask keeps the adjust and report bits: "3" sets both, "6" gives 2, and text without a
    // number gives 0.
    return static_cast<int32_t>(std::strtol(v, nullptr, 10)) & 3;
}

// Adapters that let the registry use the zvx allocator. The registry block itself is therefore
// released with zvxFree after tr_registry_clear.
void* engAlloc(void*, size_t size) { return zvxAlloc(size); }
char* engStrdup(void*, const char* text) { return zvxStrdup(text); }
void engFree(void* block) { zvxFree(block); }

void setLogState(TrEngObj* fiber, int32_t state)
{
    // Nested fibers follow their top fiber, and the history is told only where the state really
    // changes.
    for (TrEngObj* f = fiber; f; f = f->nested)
        if (f->logState != state) {
            f->logState = state;
            trHistSetLogState(f->fiberHist, state);
        }
}

}  // namespace

// On success the database takes over the log, and trEngDatabaseDestroy closes it. On
// TR_ENG_NO_MEMORY the log is left open and stays with the caller.
int32_t trEngDatabaseCreate(TrLog* log, TrEngObj** out)
{
    TrTrace t("trEngDatabaseCreate");
    if (!log || !out)
        return TR_ENG_OK;
    auto db = std::make_unique<TrEngObj>();
    db->kind = TR_ENG_DATABASE;
    db->name = "database";
    db->log = log;
    db->hist = trHistCreate(log);
    db->relations = tr_registry_create(engAlloc, engStrdup, engFree, engFree);
    if (!db->hist || !db->relations) {
        trHistDestroy(db->hist);
        if (db->relations) {
            tr_registry_clear(db->relations);
            zvxFree(db->relations);
        }
        return TR_ENG_NO_MEMORY;
    }
    // The environment is read once here, so a later change of the variable does not affect an
    // existing database.
    db->mode = readMode();
    *out = db.release();
    return TR_ENG_OK;
}

int32_t trEngDatabaseDestroy(TrEngObj* db)
{
    TrTrace t("trEngDatabaseDestroy");
    if (!db)
        return TR_ENG_OK;
    std::unique_ptr<TrEngObj> owned(db);
    // The teardown order matters: flush while the history still exists, destroy the history before
    // the nodes, close the log after both, and free the stray descriptors last, when the log can
    // no longer use them.
    trLogFlush(db->log);
    trHistDestroy(db->hist);
    db->hist = nullptr;
    db->owned.clear();
    if (db->relations) {
        tr_registry_clear(db->relations);
        zvxFree(db->relations);
    }
    trLogClose(db->log);
    for (type_desc* td : db->strayTypes)
        td_table_free_type(td);
    return TR_ENG_OK;
}

int32_t trEngDatabaseFlush(TrEngObj* db)
{
    TrTrace t("trEngDatabaseFlush");
    if (!db)
        return TR_ENG_OK;
    // Types and number lists are brought up to date before the history and the log are flushed.
    for (TrEngObj* s = db->firstChild; s; s = s->next) {
        rebuildStreamType(s);
        rebuildStreamANs(s);
    }
    trHistFlush(db->hist);
    trLogFlush(db->log);
    return TR_ENG_OK;
}

int32_t trEngDatabaseMode(const TrEngObj* db) { return db ? db->mode : 0; }

int32_t trEngStreamCreate(TrEngObj* db, TrEngObj** out, const char* name, char fiberPrefix,
                          int32_t concurrency, int32_t builtinRelations)
{
    TrTrace t("trEngStreamCreate");
    if (!out)
        return TR_ENG_OK;
    if (!db)
        return TR_ENG_NULL_HANDLE;
    auto s = std::make_unique<TrEngObj>();
    s->kind = TR_ENG_STREAM;
    s->name = name ? name : "";
    s->concurrency = concurrency;
    s->prefix = fiberPrefix;
    s->builtinRelations = builtinRelations;
    // Streams with registered relations also get the opposite record on the target; streams with
    // built-in relations do not.
    s->reverseRelations = !builtinRelations;
    s->logState = 1;
    TrEngObj* stream = adopt(db, std::move(s));
    if (!newTopFiber(stream))
        return TR_ENG_NO_DATABASE;
    if (const int32_t r = rebuildStreamType(stream))
        return r;
    if (const int32_t r = rebuildStreamANs(stream))
        return r;
    // Linked only after its first fiber, type and number list are ready, so a stream that failed
    // on the way is never visited by a flush.
    appendChild(db, stream);
    *out = stream;
    return TR_ENG_OK;
}

// The pointer refers to the stream's own list: the caller must not free it, and it goes out of
// date when a stale list is rebuilt or the database is destroyed.
int32_t trEngStreamGetANs(TrEngObj* s, const int32_t** out)
{
    TrTrace t("trEngStreamGetANs");
    if (!s)
        return TR_ENG_NULL_HANDLE;
    if (!out)
        return TR_ENG_NULL_OUTPUT;
    if (const int32_t r = rebuildStreamANs(s))
        return r;
    *out = s->ans.data();
    return TR_ENG_OK;
}

int32_t trEngStreamGetNumANs(TrEngObj* s, int32_t* out)
{
    TrTrace t("trEngStreamGetNumANs");
    if (!s)
        return TR_ENG_NULL_HANDLE;
    if (!out)
        return TR_ENG_NULL_OUTPUT;
    if (const int32_t r = rebuildStreamANs(s))
        return r;
    *out = static_cast<int32_t>(s->ans.size());
    return TR_ENG_OK;
}

int32_t trEngStreamGetTD(TrEngObj* s, type_desc** out)
{
    TrTrace t("trEngStreamGetTD");
    if (!s)
        return TR_ENG_NULL_HANDLE;
    if (!out)
        return TR_ENG_NULL_OUTPUT;
    if (const int32_t r = rebuildStreamType(s))
        return r;
    *out = s->type;
    return TR_ENG_OK;
}

int32_t trEngStreamGetConcurrency(TrEngObj* s, int32_t* out)
{
    TrTrace t("trEngStreamGetConcurrency");
    if (!s)
        return TR_ENG_NULL_HANDLE;
    if (!out)
        return TR_ENG_NULL_OUTPUT;
    *out = s->concurrency;
    return TR_ENG_OK;
}

// Copies current attribute values into a buffer laid out by the stream's type, which is brought up
// to date first; the buffer must be large enough for that type. Nested fibers are not copied. They
// are the last member, so leaving them out does not shift the others.
int32_t trEngStreamGetValue(TrEngObj* s, void* buffer)
{
    TrTrace t("trEngStreamGetValue");
    if (!s)
        return TR_ENG_NULL_HANDLE;
    if (!buffer)
        return TR_ENG_NULL_OUTPUT;
    if (const int32_t r = rebuildStreamType(s))
        return r;
    int32_t result = TR_ENG_NO_DATABASE;
    uint32_t fi = 0;
    for (TrEngObj* f = s->firstChild; f; f = f->next, ++fi) {
        if (!s->type || fi >= td_member_count(s->type))
            break;
        void* fb = trMemberAddr(s->type, fi, buffer);
        const type_desc* ft = f->type;
        uint32_t mi = 0;
        auto copy = [&](TrEngObj* a) {
            if (!a || !ft || mi >= td_member_count(ft))
                return;
            void* v = nullptr;
            result = trLogEntryValue(a->entry, &v);
            if (result == 0)
                trValueCopy(a->type, v, trMemberAddr(ft, mi, fb));
            // Advances even when the value could not be fetched, so the following attributes still
            // land on their own members.
            ++mi;
        };
        copy(f->stateAttr);
        copy(f->serialAttr);
        copy(f->relationAttr);
        for (TrEngObj* a = f->firstChild; a; a = a->next)
            copy(a);
    }
    return result;
}

int32_t trEngStreamSetANsChangedCB(TrEngObj* s, TrEngCallback cb, void* data)
{
    TrTrace t("trEngStreamSetANsChangedCB");
    if (!s || !cb)
        return TR_ENG_NULL_HANDLE;
    s->ansChanged = cb;
    s->ansData = data;
    return TR_ENG_OK;
}

int32_t trEngStreamSetTdChangedCB(TrEngObj* s, TrEngCallback cb, void* data)
{
    TrTrace t("trEngStreamSetTdChangedCB");
    if (!s || !cb)
        return TR_ENG_NULL_HANDLE;
    s->tdChanged = cb;
    s->tdData = data;
    return TR_ENG_OK;
}

int32_t trEngStreamSetLogState(TrEngObj* s, int32_t state)
{
    TrTrace t("trEngStreamSetLogState");
    if (!s)
        return TR_ENG_NULL_HANDLE;
    if (s->logState == state)
        return TR_ENG_OK;
    s->logState = state;
    // Fibers made later need no visit, because newTopFiber and nestedOf copy the state when they
    // create one.
    for (TrEngObj* f = s->firstChild; f; f = f->next)
        setLogState(f, state);
    return TR_ENG_OK;
}

int32_t trEngTxBegin(TrEngObj* stream, const char* typeName, int64_t begin, TrEngTx* parent, TrEngTx** out)
{
    TrTrace t("trEngTxBegin");
    if (!stream)
        return TR_ENG_NULL_HANDLE;
    if (!out)
        return TR_ENG_NULL_OUTPUT;
    *out = nullptr;
    TrEngObj* db = databaseOf(stream);
    if (!db)
        return TR_ENG_NO_DATABASE;
    int64_t now = 0;
    if (const int32_t r = trLogTime(db->log, &now))
        return r;
    // A child must live on its parent's stream, since its fiber is reached through the parent's
    // fiber.
    if (parent && parent->stream != stream)
        return TR_ENG_OTHER_STREAM;
    int32_t looked = 0;
    TrEngObj* fiber = findFiber(stream, now, begin, -1, parent, &looked);
    if (!fiber)
        return TR_ENG_NO_FIBER;
    // A nested fiber carries one open child at a time; a second child must wait until the first
    // has ended.
    if (parent && fiber->busy)
        return TR_ENG_NESTED_BUSY;
    return createTx(true, fiber, typeName ? typeName : "", begin, parent, out);
}

int32_t trEngTxBeginAndEnd(TrEngObj* stream, const char* typeName, int64_t begin, int64_t end,
                           TrEngTx* parent, TrEngTx** out)
{
    TrTrace t("trEngTxBeginAndEnd");
    if (!stream)
        return TR_ENG_NULL_HANDLE;
    if (!out)
        return TR_ENG_NULL_OUTPUT;
    *out = nullptr;
    TrEngObj* db = databaseOf(stream);
    if (!db)
        return TR_ENG_NO_DATABASE;
    int64_t now = 0;
    if (const int32_t r = trLogTime(db->log, &now))
        return r;
    if (parent && parent->stream != stream)
        return TR_ENG_OTHER_STREAM;
    int32_t looked = 0;
    TrEngObj* fiber = findFiber(stream, now, begin, end, parent, &looked);
    if (!fiber)
        return TR_ENG_NO_FIBER;
    int32_t bounds = 0;
    bool outside = false;
    if (parent) {
        if (fiber->busy)
            return TR_ENG_NESTED_BUSY;
        bool early = false, late = false;
        // With a parent spanning 100 to 200 and a request of 90 to 250, mode 3 stores 100 to 200
        // and returns TR_ENG_BOTH_ADJUSTED; mode 2 stores the request unchanged and returns
        // TR_ENG_BOTH_LATE.
        if (begin < parent->begin) {
            early = true;
            if (db->mode & 1)
                begin = parent->begin;
        }
        // An open parent (end -1) sets no bound yet.
        if (parent->end >= 0 && end > parent->end) {
            late = true;
            if (db->mode & 1)
                end = parent->end;
        }
        if (db->mode & 2) {
            if (early && late)
                bounds = (db->mode & 1) ? TR_ENG_BOTH_ADJUSTED : TR_ENG_BOTH_LATE;
            else if (early)
                bounds = (db->mode & 1) ? TR_ENG_BEGIN_ADJUSTED : TR_ENG_BEGIN_LATE;
            else if (late)
                bounds = (db->mode & 1) ? TR_ENG_END_ADJUSTED : TR_ENG_END_LATE;
        }
        // Tested after any adjustment, so a span already cut to the parent skips the fiber time
        // checks in createTx and closeTx. A transaction without a parent skips them as well.
        outside = begin < parent->begin || (parent->end >= 0 && end > parent->end);
    }
    TrEngTx* tx = nullptr;
    const int32_t r5 = createTx(outside, fiber, typeName ? typeName : "", begin, parent, &tx);
    // The begin codes are notices that come with a valid transaction, so it must still be closed;
    // any other code means none was made.
    if (r5 != 0 && r5 != TR_ENG_BEGIN_ADJUSTED && r5 != TR_ENG_BEGIN_LATE)
        return r5;
    const int32_t r6 = closeTx(outside, fiber, tx, end);
    *out = tx;
    // The result against the parent's bounds takes precedence over the fiber time results.
    if (bounds)
        return bounds;
    if (r6)
        return r5 ? ((db->mode & 1) ? TR_ENG_BOTH_ADJUSTED : TR_ENG_BOTH_LATE) : r6;
    return r5;
}

int32_t trEngTxEnd(TrEngTx* tx, int64_t end)
{
    TrTrace t("trEngTxEnd");
    if (!tx)
        return TR_ENG_NULL_HANDLE;
    return closeTx(true, tx->fiber, tx, end);
}

// The first use of a name on a fiber creates the attribute, its log entry and its history slot;
// later transactions on that fiber reuse them. The marked, priv and multi arguments count only at
// that first use.
int32_t trEngTxAddAttribute(TrEngTx* tx, const char* name, type_desc* valueType, const void* value,
                            int marked, int priv, int multi)
{
    TrTrace t("trEngTxAddAttribute");
    if (!tx || !name || !valueType || !value)
        return TR_ENG_NULL_HANDLE;
    TrEngObj* fiber = tx->fiber;
    TrEngObj* db = databaseOf(fiber);
    if (!db)
        return TR_ENG_NO_DATABASE;
    TrEngObj* attr = nullptr;
    // Searches only attributes added by this function; tag, serialNumber and relation are held in
    // separate pointers.
    for (TrEngObj* a = fiber->firstChild; a && !attr; a = a->next)
        if (a->name == name)
            attr = a;
    if (attr) {
        // Member 1 of the attribute type is the value type. A name keeps its first value type on
        // this fiber, and a different one is refused before anything is recorded.
        const type_desc* have =
            attr->type && td_member_count(attr->type) >= 2 ? attr->type->u.members[1].type : nullptr;
        if (!have || !td_equal(have, valueType, 1))
            return TR_ENG_TYPE_CLASH;
    } else {
        type_desc* type =
            kept(db, trMakeAttrType(priv ? TD_TR_ATTR_PRV : TD_TR_ATTR, valueType, marked ? 0x1 : 0));
        if (!type)
            return TR_ENG_NO_DATABASE;
        TrLogEntry* entry = nullptr;
        if (const int32_t r = trLogEntryCreate(db->log, type, &entry))
            return r;
        TrHistAttr* hist = trHistAttrAdd(fiber->fiberHist, type, entry, multi);
        attr = makeAttrNode(fiber, name, type, entry, hist);
        appendChild(fiber, attr);
    }
    trHistTxSetAttr(tx->hist, attr->attrHist, value);
    return TR_ENG_OK;
}

int32_t trEngTxRecordRelation(TrEngTx* source, TrEngTx* target, const char* name)
{
    TrTrace t("trEngTxRecordRelation");
    if (!source || !target)
        return TR_ENG_NULL_HANDLE;
    const int32_t r = recordRelation(source, target, name, 0);
    // The reverse record is tried only after the forward one succeeded, and the source's stream
    // decides. If it fails, the forward record remains.
    if (r == 0 && source->stream && source->stream->reverseRelations)
        return recordRelation(target, source, name, 1);
    return r;
}

int32_t trEngTxGetBeginTime(TrEngTx* tx, int64_t* out)
{
    TrTrace t("trEngTxGetBeginTime");
    if (!tx)
        return TR_ENG_NULL_HANDLE;
    if (!out)
        return TR_ENG_NULL_OUTPUT;
    *out = tx->begin;
    return TR_ENG_OK;
}

int32_t trEngTxGetEndTime(TrEngTx* tx, int64_t* out)
{
    TrTrace t("trEngTxGetEndTime");
    if (!tx)
        return TR_ENG_NULL_HANDLE;
    if (!out)
        return TR_ENG_NULL_OUTPUT;
    *out = tx->end;
    return TR_ENG_OK;
}

int32_t trEngTxIsActive(TrEngTx* tx, int32_t* out)
{
    TrTrace t("trEngTxIsActive");
    if (!tx)
        return TR_ENG_NULL_HANDLE;
    if (!out)
        return TR_ENG_NULL_OUTPUT;
    *out = tx->fiber && tx->fiber->active == tx ? 1 : 0;
    return TR_ENG_OK;
}

// Removes the transaction from the history and frees the handle, whereas trEngTxFree releases the
// history part and leaves the fiber's times alone. After either call the handle must not be used.
int32_t trEngTxDelete(TrEngTx* tx)
{
    TrTrace t("trEngTxDelete");
    if (!tx)
        return TR_ENG_NULL_HANDLE;
    trHistTxDelete(tx->hist);
    TrEngObj* f = tx->fiber;
    if (f) {
        // The time steps back only if this transaction's end is still the fiber's last time and
        // nothing is open, so a later transaction's time is not undone.
        if (tx->end == f->lastTime && !f->busy)
            f->lastTime = f->prevLastTime;
        if (f->active == tx) {
            f->busy = 0;
            f->active = nullptr;
        }
    }
    freeTx(tx);
    return TR_ENG_OK;
}

int32_t trEngTxFree(TrEngTx* tx)
{
    TrTrace t("trEngTxFree");
    if (!tx)
        return TR_ENG_NULL_HANDLE;
    trHistTxRelease(tx->hist);
    // Freeing an open transaction also makes its fiber idle; otherwise active would point at freed
    // memory and the fiber would stay busy.
    if (tx->fiber && tx->fiber->active == tx) {
        tx->fiber->active = nullptr;
        tx->fiber->busy = 0;
    }
    freeTx(tx);
    return TR_ENG_OK;
}

const char* trEngObjName(const TrEngObj* obj) { return obj ? obj->name.c_str() : nullptr; }
int32_t trEngObjKind(const TrEngObj* obj) { return obj ? obj->kind : 0; }
// Gives the top-level fibers only. Nested fibers are not in the sibling list and are reached
// through trEngNestedFiber.
TrEngObj* trEngFirstFiber(TrEngObj* stream)
{
    return stream && stream->kind == TR_ENG_STREAM ? stream->firstChild : nullptr;
}
TrEngObj* trEngNextFiber(TrEngObj* fiber)
{
    return fiber && fiber->kind == TR_ENG_FIBER ? fiber->next : nullptr;
}
TrEngObj* trEngNestedFiber(TrEngObj* fiber) { return fiber ? fiber->nested : nullptr; }
TrEngObj* trEngTxFiber(TrEngTx* tx) { return tx ? tx->fiber : nullptr; }
uint64_t trEngTxSerial(const TrEngTx* tx) { return tx ? trHistTxSerial(tx->hist) : 0; }
int32_t trEngTxTypeId(const TrEngTx* tx) { return tx ? tx->typeId : 0; }
int64_t trEngFiberLastTime(const TrEngObj* fiber) { return fiber ? fiber->lastTime : 0; }

// Joins names from the stream downwards, leaving out the database: attribute "addr" on fiber f0 of
// stream "bus" gives "bus.f0.addr". Null gives an empty string. The text lives in one static
// string, so the next call overwrites it and callers on several threads need their own locking.
const char* trEngObjPath(const TrEngObj* obj)
{
    static std::string path;
    path.clear();
    std::vector<const TrEngObj*> chain;
    for (const TrEngObj* n = obj; n && n->kind != TR_ENG_DATABASE; n = n->parent)
        chain.push_back(n);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!path.empty())
            path += '.';
        path += (*it)->name;
    }
    return path.c_str();
}

// Location and property databases of a log file.
#include "txn/tr_locations.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/dstr.h"
#include "txn/tr_scans.h"
#include "txn/tr_streams.h"
#include "txn/tr_symbols.h"
#include "types/tr_debug.h"
#include "types/tr_list.h"
#include "types/tr_types.h"
#include "types/type_desc.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_trprop.h"

namespace {

// What one serial number maps to. The reader's hook fills the key and the begin through
// trLocationAdd. The fiber is kept as a key, not as a symbol, because the symbol behind a key can
// change when streams are removed or redeclared. The end stays unknown until trLocationFind asks
// for it.
struct LocationEntry {
    int32_t fiberKey = 0;
    TrTimeRecord begin{};
    TrTimeRecord end = TR_TIME_UNKNOWN;
    bool endScanned = false;  // the end-time scan ran (its answer may be the unknown time)
};

// Serial numbers order as signed 64-bit numbers: high word signed, then low word unsigned.
using LocationMap = std::map<int64_t, LocationEntry>;

struct SchemeDeleter {
    void operator()(tr_color_scheme* s) const { tr_color_scheme_free(s); }
};
using Scheme = std::unique_ptr<tr_color_scheme, SchemeDeleter>;

Scheme copyScheme(const void* spec) { return Scheme(tr_color_scheme_new(spec)); }

struct NamesDeleter {
    void operator()(TrAttrNameList* l) const { trAttrNamesFree(&l); }
};
using Names = std::unique_ptr<TrAttrNameList, NamesDeleter>;

// The state of one fiber key. Two symbols may carry the same key; they then share the selection
// and the colours. The symbols are borrowed, while the selection and colours are owned and go with
// the entry.
struct FiberEntry {
    ZvxObj* fiberId = nullptr;
    ZvxObj* fiberId2 = nullptr;
    int32_t key = 0;
    Names selection;
    Scheme colors;
};

struct TxEntry {
    TrTxKey key{};
    int32_t mark = 0;
    Scheme colors;
};

// Transactions order by file (as record position), then serial number.
struct TxLess {
    bool operator()(const std::pair<uintptr_t, int64_t>& a, const std::pair<uintptr_t, int64_t>& b) const
    {
        return a < b;
    }
};

}  // namespace

struct TrPropDB {
    void* owner = nullptr;
    // Keys come from the file and may be negative: ordered by comparison, never by their
    // difference.
    std::map<int32_t, FiberEntry> fibers;
    std::map<std::pair<uintptr_t, int64_t>, TxEntry, TxLess> txs;
};

namespace {

LocationMap* locations(ZvxFile* f, bool create)
{
    if (!f)
        return nullptr;
    if (!f->trLocations && create)
        f->trLocations = new LocationMap;
    return static_cast<LocationMap*>(f->trLocations);
}

LocationEntry* findLocation(ZvxFile* f, int64_t serial)
{
    LocationMap* m = locations(f, false);
    if (!m)
        return nullptr;
    auto it = m->find(serial);
    return it == m->end() ? nullptr : &it->second;
}

TrPropDB* propDB(ZvxFile* f) { return f ? static_cast<TrPropDB*>(f->trPropDB) : nullptr; }

int kindOf(ZvxObj* sym)
{
    const type_desc* t = sym ? ObjGetTypeDesc(sym) : nullptr;
    return t ? t->kind : -1;
}

ZvxObj* firstChild(ZvxObj* sym)
{
    ZvxObj* c = sym ? ObjFirstChild(sym) : nullptr;
    // ZVX_UNEXPANDED is a marker, not a symbol to walk: the loops that follow next must not read
    // it, so an unexpanded symbol counts as childless.
    return c == ZVX_UNEXPANDED ? nullptr : c;
}

// The key is the first word of the fiber's value descriptor. Without one the fiber has no place in
// the database; callers skip it, and key is left unset.
bool fiberKeyOf(ZvxObj* fiber, int32_t* key)
{
    ZvxValueDesc* vd = fiber ? ObjGetValueDesc(fiber) : nullptr;
    if (!vd || !vd->an || vd->slots < 1)
        return false;
    *key = static_cast<int32_t>(vd->an[0]);
    return true;
}

std::string pathOf(ZvxObj* sym) { return sym ? ObjGetPath(sym, 0) : std::string(); }

// Visits the fibers of a symbol: a fiber itself and then (when `nested`) its children; a
// stream or stream array passes each child on; other kinds are ignored.
template <class Fn>
void forFibers(ZvxObj* sym, bool nested, Fn&& fn, int depth = 0)
{
    if (!sym || depth > 64)
        return;
    const int k = kindOf(sym);
    if (k == TD_TR_FIBER) {
        // The fiber comes before its children. Without nested the walk stops only here: a stream
        // still passes on each of its direct fibers.
        fn(sym);
        if (!nested)
            return;
        for (ZvxObj* c = firstChild(sym); c; c = c->next)
            forFibers(c, nested, fn, depth + 1);
    } else if (k == TD_TR_STREAM || k == TD_TR_STREAM_ARRAY) {
        for (ZvxObj* c = firstChild(sym); c; c = c->next)
            forFibers(c, nested, fn, depth + 1);
    }
}

// The fiber a lookup reads: down from stream arrays and streams to their first child.
ZvxObj* lookupFiber(ZvxObj* sym, bool viaFiberOf)
{
    // Each turn goes one level down, for example stream array, stream, fiber. Only one path is
    // followed, so a first child of another kind gives NULL even if a later sibling is a fiber.
    for (int guard = 0; sym && guard < 64; ++guard) {
        const int k = kindOf(sym);
        if (k == TD_TR_FIBER)
            return sym;
        if (k == TD_TR_STREAM_ARRAY)
            sym = firstChild(sym);
        else if (k == TD_TR_STREAM)
            sym = viaFiberOf ? trFiberOf(sym) : firstChild(sym);
        else
            return nullptr;
    }
    return nullptr;
}

FiberEntry* entryOfFiber(TrPropDB* db, ZvxObj* fiber)
{
    int32_t key = 0;
    if (!db || !fiberKeyOf(fiber, &key))
        return nullptr;
    auto it = db->fibers.find(key);
    return it == db->fibers.end() ? nullptr : &it->second;
}

void registerFiber(TrPropDB* db, ZvxObj* fiber)
{
    int32_t key = 0;
    if (!fiberKeyOf(fiber, &key))
        return;
    // Finds or creates in one step: for key 12 the first symbol becomes fiberId, the next
    // fiberId2, and a further one takes the place of fiberId2.
    auto [it, fresh] = db->fibers.try_emplace(key);
    if (fresh) {
        it->second.fiberId = fiber;
        it->second.key = key;
    } else {
        it->second.fiberId2 = fiber;
    }
}

Names selectionFor(ZvxObj* fiber, const TrAttrNameList* old)
{
    return Names(old ? trAttrNamesMerge(fiber, old) : nullptr);
}

TxEntry* txEntry(TrPropDB* db, ZvxFile* file, int64_t serial, bool create)
{
    if (!db)
        return nullptr;
    const auto key = std::make_pair(reinterpret_cast<uintptr_t>(file), serial);
    auto it = db->txs.find(key);
    if (it != db->txs.end())
        return &it->second;
    if (!create)
        return nullptr;
    // Map nodes do not move on later insertions, so the returned pointer stays good while the
    // entry exists. The entry repeats the key with the file as a pointer, which the functions for
    // marked transactions need.
    TxEntry& e = db->txs[key];
    e.key = TrTxKey{file, 0, serial};
    return &e;
}

// ---- the reader's operation table ----
void* opCreate(void* owner) { return trPropDBCreate(owner); }
ZvxObj* opLookup(void* db, int32_t key) { return trPropDBLookup(static_cast<TrPropDB*>(db), key); }
int opAdd(void* db, ZvxObj* s) { return trPropDBAddStream(static_cast<TrPropDB*>(db), s); }
int opRedeclare(void* db, ZvxObj* s, ZvxObj* old, int)
{
    return trPropDBRedeclare(static_cast<TrPropDB*>(db), s, old);
}
int opRemove(void* db, ZvxObj* s) { return trPropDBRemoveStream(static_cast<TrPropDB*>(db), s); }
int opSetSelection(void* db, ZvxObj* s, void* names, int all)
{
    return trPropDBSetSelection(static_cast<TrPropDB*>(db), s, static_cast<const TrAttrNameList*>(names),
                                all);
}
// The reader's front end hands the selection on to its caller, who frees it.
void* opSelection(void* db, ZvxObj* s) { return trPropDBSelection(static_cast<TrPropDB*>(db), s); }
int opClearSelection(void* db, ZvxObj* s, int all)
{
    return trPropDBClearSelection(static_cast<TrPropDB*>(db), s, all);
}
int opSetFiberColors(void* db, ZvxObj* s, void* spec, int all)
{
    return trPropDBSetFiberColors(static_cast<TrPropDB*>(db), s, spec, all);
}
void* opFiberColors(void* db, ZvxObj* s) { return trPropDBFiberColors(static_cast<TrPropDB*>(db), s); }
void opClearFiberColors(void* db, ZvxObj* s, int all)
{
    trPropDBClearFiberColors(static_cast<TrPropDB*>(db), s, all);
}
int opSetTxColors(void* db, ZvxFile* f, int64_t id, void* spec)
{
    return trPropDBSetTxColors(static_cast<TrPropDB*>(db), f, 0, id, spec);
}
void* opTxColors(void* db, ZvxFile* f, int64_t id)
{
    return trPropDBTxColors(static_cast<TrPropDB*>(db), f, 0, id);
}
void opClearTxColors(void* db, ZvxFile* f, int64_t id)
{
    trPropDBClearTxColors(static_cast<TrPropDB*>(db), f, 0, id);
}

// Registered as the reader's fileLocationRelease hook. Both pointers in the file are cleared after
// deletion, so a second call deletes nothing and later lookups find no data.
void releaseFileData(ZvxFile* file)
{
    trLocationDestroy(file);
    if (file) {
        trPropDBDestroy(propDB(file));
        file->trPropDB = nullptr;
    }
}

void locationHook(ZvxFile* f, int64_t serial, int32_t key, int64_t time, int32_t delta)
{
    trLocationAdd(f, serial, key, time, delta);
}

}  // namespace

extern "C" {

void trLocationAdd(ZvxFile* file, int64_t serial, int32_t fiberKey, int64_t time, int32_t delta)
{
    LocationMap* m = locations(file, true);
    if (!m)
        return;
    // A serial that comes again replaces the earlier record: serial 7 added at time 100 and then
    // at 250 keeps only 250. The cached end must be dropped with it, or trLocationFind would pair
    // the new begin with the old end.
    LocationEntry& e = (*m)[serial];
    e.fiberKey = fiberKey;
    e.begin = TrTimeRecord{time, delta};
    e.end = TR_TIME_UNKNOWN;
    e.endScanned = false;
}

// Gives 0 for a known serial and 1 for an unknown one, which leaves out untouched. A result of 0
// does not promise a fiber: out->fiber is NULL when the file's property database has no entry for
// the key.
int trLocationFind(ZvxFile* file, int32_t, int64_t serial, TrLocation* out)
{
    LocationEntry* e = findLocation(file, serial);
    if (!e)
        return 1;
    ZvxObj* fiber = trPropDBLookup(propDB(file), e->fiberKey);
    // Computed once: a transaction that never ends keeps its unknown end without a rescan.
    if (!e->endScanned) {
        e->end = trScanTxEndTime(serial, fiber, e->begin);
        e->endScanned = true;
    }
    if (out) {
        out->fiber = fiber;
        out->begin = e->begin;
        out->end = e->end;
        out->serial = serial;
    }
    return 0;
}

TrTimeRecord trLocationBegin(ZvxFile* file, int32_t, int64_t serial)
{
    LocationEntry* e = findLocation(file, serial);
    return e ? e->begin : TR_TIME_UNKNOWN;
}

// The first call for a serial scans for the end, later ones read the stored answer. The unknown
// time can mean an unknown serial or a transaction without an end; trLocationKnown tells them
// apart.
TrTimeRecord trLocationEnd(ZvxFile* file, int32_t word, int64_t serial)
{
    TrLocation loc{};
    return trLocationFind(file, word, serial, &loc) == 0 ? loc.end : TR_TIME_UNKNOWN;
}

ZvxObj* trLocationFiber(ZvxFile* file, int32_t, int64_t serial)
{
    LocationEntry* e = findLocation(file, serial);
    return e ? trPropDBLookup(propDB(file), e->fiberKey) : nullptr;
}

int trLocationKnown(ZvxFile* file, int32_t, int64_t serial) { return findLocation(file, serial) ? 1 : 0; }

void trLocationDestroy(ZvxFile* file)
{
    if (!file)
        return;
    // The file holds an untyped pointer, so the cast is what makes delete run the map's
    // destructor. Clearing it lets a later trLocationAdd start a fresh map.
    delete static_cast<LocationMap*>(file->trLocations);
    file->trLocations = nullptr;
}

TrPropDB* trPropDBCreate(void* owner)
{
    auto* db = new TrPropDB;
    db->owner = owner;
    return db;
}

void trPropDBDestroy(TrPropDB* db) { delete db; }

ZvxObj* trPropDBLookup(TrPropDB* db, int32_t fiberKey)
{
    if (!db)
        return nullptr;
    auto it = db->fibers.find(fiberKey);
    return it == db->fibers.end() ? nullptr : it->second.fiberId;
}

ZvxObj* trPropDBLookupSecond(TrPropDB* db, int32_t fiberKey)
{
    if (!db)
        return nullptr;
    auto it = db->fibers.find(fiberKey);
    return it == db->fibers.end() ? nullptr : it->second.fiberId2;
}

int trPropDBAddStream(TrPropDB* db, ZvxObj* stream)
{
    if (!db || !stream)
        return 1;
    forFibers(stream, true, [db](ZvxObj* f) { registerFiber(db, f); });
    return 0;
}

// Reads kinds, children and keys from the symbols being removed, so it must run while they still
// exist. Removing the first symbol of a key moves the second into its place; without a second, the
// entry goes, and its selection and colours with it.
int trPropDBRemoveStream(TrPropDB* db, ZvxObj* stream)
{
    if (!db || !stream)
        return 1;
    forFibers(stream, true, [db](ZvxObj* f) {
        int32_t key = 0;
        if (!fiberKeyOf(f, &key))
            return;
        auto it = db->fibers.find(key);
        if (it == db->fibers.end())
            return;
        FiberEntry& e = it->second;
        if (e.fiberId == f) {
            if (e.fiberId2) {
                tr_dbg_printf("Moving %s from fiberId2 to fiberId\n", pathOf(e.fiberId2).c_str());
                e.fiberId = std::exchange(e.fiberId2, nullptr);
                // The merge reads the old list, and the assignment frees it only afterwards. The
                // colours stay as they are.
                e.selection = selectionFor(e.fiberId, e.selection.get());
            } else {
                // Erasing here does not disturb the walk, which follows the symbols and not the
                // map; e must not be used after this.
                db->fibers.erase(it);
            }
        } else if (e.fiberId2 == f) {
            e.fiberId2 = nullptr;
        }
    });
    return 0;
}

namespace {

ZvxObj* matchingChild(ZvxObj* old, ZvxObj* fresh)
{
    const int k = kindOf(fresh);
    const char* n = ObjGetName(fresh);
    for (ZvxObj* c = firstChild(old); c; c = c->next) {
        const char* cn = ObjGetName(c);
        // Kind and name must both agree, so two children of different kinds with one name are not
        // mixed up. A child without a name matches nothing and is handled as new.
        if (kindOf(c) == k && n && cn && std::strcmp(n, cn) == 0)
            return c;
    }
    return nullptr;
}

// Walks the new tree with the matching part of the old one beside it. From the first level without
// a match old is NULL, and the fibers below are registered as new. An old fiber without a
// counterpart is not visited and keeps its entry.
void redeclareLevel(TrPropDB* db, ZvxObj* fresh, ZvxObj* old, int depth)
{
    if (!fresh || depth > 64)
        return;
    const int k = kindOf(fresh);
    if (k == TD_TR_FIBER) {
        FiberEntry* e = old ? entryOfFiber(db, old) : nullptr;
        if (!old || !e) {
            registerFiber(db, fresh);
        } else if (e->fiberId == old) {
            // Swapping the symbol inside the entry keeps the colours; a removal followed by an add
            // would lose them when there is no second symbol.
            e->fiberId = fresh;
            e->selection = selectionFor(fresh, e->selection.get());
        } else if (e->fiberId2 == old) {
            tr_dbg_printf("Changing fiberId2 from %s (%s)", pathOf(old).c_str(), tr_dbg_hex_pointer(old));
            tr_dbg_printf("to %s (%s).\n", pathOf(fresh).c_str(), tr_dbg_hex_pointer(fresh));
            e->fiberId2 = fresh;
        } else {
            // The entry under the old fiber's key belongs to other symbols, so the new fiber is
            // registered under its own key.
            registerFiber(db, fresh);
        }
    } else if (k != TD_TR_STREAM && k != TD_TR_STREAM_ARRAY) {
        return;
    }
    for (ZvxObj* c = firstChild(fresh); c; c = c->next)
        redeclareLevel(db, c, old ? matchingChild(old, c) : nullptr, depth + 1);
}

}  // namespace

int trPropDBRedeclare(TrPropDB* db, ZvxObj* stream, ZvxObj* old)
{
    if (!db || !stream)
        return 1;
    redeclareLevel(db, stream, old, 0);
    return 0;
}

// Each fiber gets a list of its own, since its entry frees it. Fibers without an entry are
// skipped, and the result is still 0.
int trPropDBSetSelection(TrPropDB* db, ZvxObj* sym, const TrAttrNameList* names, int all)
{
    if (!db || !sym)
        return 1;
    forFibers(sym, all != 0, [db, names](ZvxObj* f) {
        FiberEntry* e = entryOfFiber(db, f);
        if (!e)
            return;
        Names own(trAttrNamesOfFiber(f));
        TrAttrNameList* chosen = nullptr;
        if (names && own) {
            // The fiber's own names, in the order the given names put them.
            const TrAttrNameList* lists = own.get();
            // Plain names go first, then marked ones: plain {a, b} and marked {c} give a, b, c.
            // The vector borrows the strings from names.
            std::vector<const char*> order;
            for (int32_t i = 0; i < names->plainCount; ++i)
                order.push_back(names->plain[i]);
            for (int32_t i = 0; i < names->markedCount; ++i)
                order.push_back(names->marked[i]);
            chosen = trAttrNamesOrdered(static_cast<int32_t>(order.size()), order.data(), lists);
        }
        // Falls back to a copy of the given names when the fiber has no list of its own or the
        // ordering gives NULL. The entry takes over whichever list it gets.
        e->selection.reset(chosen ? chosen : trAttrNamesCopy(names));
    });
    return 0;
}

TrAttrNameList* trPropDBSelection(TrPropDB* db, ZvxObj* sym)
{
    FiberEntry* e = entryOfFiber(db, lookupFiber(sym, false));
    // The copy belongs to the caller; trPropDBHasSelection answers yes or no without making one.
    return e && e->selection ? trAttrNamesCopy(e->selection.get()) : nullptr;
}

int trPropDBHasSelection(TrPropDB* db, ZvxObj* sym)
{
    FiberEntry* e = entryOfFiber(db, lookupFiber(sym, false));
    return e && e->selection ? 1 : 0;
}

int trPropDBClearSelection(TrPropDB* db, ZvxObj* sym, int all)
{
    if (!db || !sym)
        return 1;
    forFibers(sym, all != 0, [db](ZvxObj* f) {
        if (FiberEntry* e = entryOfFiber(db, f))
            e->selection.reset();
    });
    return 0;
}

int trPropDBSetFiberColors(TrPropDB* db, ZvxObj* sym, const void* spec, int all)
{
    if (!db || !sym)
        return 1;
    forFibers(sym, all != 0, [db, spec](ZvxObj* f) {
        // Builds a separate scheme for each fiber: one shared by two entries would be freed twice.
        if (FiberEntry* e = entryOfFiber(db, f))
            e->colors = copyScheme(spec);
    });
    return 0;
}

// Lends the entry's own scheme: the pointer is good until the colours are set again or cleared, or
// the entry is erased.
tr_color_scheme* trPropDBFiberColors(TrPropDB* db, ZvxObj* sym)
{
    FiberEntry* e = entryOfFiber(db, lookupFiber(sym, true));
    return e ? e->colors.get() : nullptr;
}

void trPropDBClearFiberColors(TrPropDB* db, ZvxObj* sym, int all)
{
    if (!db || !sym)
        return;
    forFibers(sym, all != 0, [db](ZvxObj* f) {
        if (FiberEntry* e = entryOfFiber(db, f))
            e->colors.reset();
    });
}

int trPropDBSetTxColors(TrPropDB* db, ZvxFile* file, int32_t, int64_t serial, const void* spec)
{
    // Creates the entry on demand without checking that the serial has a location; a result of 1
    // means only that there is no database.
    TxEntry* e = txEntry(db, file, serial, true);
    if (!e)
        return 1;
    e->colors = copyScheme(spec);
    return 0;
}

tr_color_scheme* trPropDBTxColors(TrPropDB* db, ZvxFile* file, int32_t, int64_t serial)
{
    TxEntry* e = txEntry(db, file, serial, false);
    return e ? e->colors.get() : nullptr;
}

void trPropDBClearTxColors(TrPropDB* db, ZvxFile* file, int32_t, int64_t serial)
{
    // Only the colours go; the entry stays because it also holds the mark.
    if (TxEntry* e = txEntry(db, file, serial, false))
        e->colors.reset();
}

int32_t trPropDBTxMark(TrPropDB* db, ZvxFile* file, int32_t, int64_t serial)
{
    TxEntry* e = txEntry(db, file, serial, false);
    return e ? e->mark : 0;
}

void trPropDBClearMarks(TrPropDB* db)
{
    if (!db)
        return;
    for (auto& [key, e] : db->txs)
        e.mark = 0;
}

int32_t trPropDBCountMarked(TrPropDB* db, int checkKinds)
{
    if (!db)
        return 0;
    int32_t n = 0;
    for (auto& [key, e] : db->txs) {
        if (!e.mark)
            continue;
        // One marked transaction on a fiber that trStreamIsTrKind accepts makes the whole answer
        // 0: with three marked and the second of that kind, the count of 1 is dropped. The fiber
        // is found through the transaction's own file, not through db.
        if (checkKinds && trStreamIsTrKind(trLocationFiber(e.key.file, 0, e.key.serial)))
            return 0;
        ++n;
    }
    return n;
}

TrList* trPropDBMarkedList(TrPropDB* db)
{
    TrList* list = trListCreate(0, nullptr, nullptr, __FILE__, __LINE__);
    if (!list || !db)
        return list;
    for (auto& [key, e] : db->txs) {
        if (!e.mark)
            continue;
        // Each item is a separate copy of the key, so the list does not point into the map. When
        // memory runs out, the list keeps the items appended so far.
        auto* k = static_cast<TrTxKey*>(std::malloc(sizeof(TrTxKey)));
        if (!k)
            break;
        *k = e.key;
        trListAppend(list, k, nullptr, __FILE__, __LINE__);
    }
    return list;
}

// Connects this code to the reader: the hooks deliver begin records and file releases, the table
// the stream, selection and colour calls. Records read before this runs do not reach trLocationAdd
// through the hook. A second call only stores the same pointers again.
void trLocationsRegister()
{
    ZvxReaderHooks* h = zvxiReaderHooks();
    h->trLocationAdd = locationHook;
    h->fileLocationRelease = releaseFileData;
    ZvxTrPropOps* ops = zvxTrPropOps();
    ops->create = opCreate;
    ops->lookup = opLookup;
    ops->addStream = opAdd;
    ops->redeclare = opRedeclare;
    ops->removeStream = opRemove;
    ops->setSelection = opSetSelection;
    ops->selection = opSelection;
    ops->clearSelection = opClearSelection;
    ops->setFiberColors = opSetFiberColors;
    ops->fiberColors = opFiberColors;
    ops->clearFiberColors = opClearFiberColors;
    ops->setTxColors = opSetTxColors;
    ops->txColors = opTxColors;
    ops->clearTxColors = opClearTxColors;
}

}  // extern "C"

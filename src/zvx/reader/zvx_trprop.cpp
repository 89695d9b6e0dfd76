// Per-file transaction property access.
#include "zvx/reader/zvx_trprop.h"

#include "types/type_desc.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_symbol.h"

namespace {

// One shared table of database operations, to which the functions below forward. An operation on a
// symbol first checks its kind, then finds its file, then gets the database kept in that file's
// trPropDB and only then calls the table entry. An empty entry ends the call with the failure
// result, so the table has to be filled before any of this has an effect.
ZvxTrPropOps g_ops{};

int typeKind(ZvxObj* sym)
{
    const type_desc* t = ObjGetTypeDesc(sym);
    // A symbol without a type descriptor gives -1 instead of reading through a null pointer.
    return t ? t->kind : -1;
}

bool isStream(ZvxObj* s) { return g_ops.isStream ? g_ops.isStream(s) : typeKind(s) == TD_TR_STREAM; }
bool isStreamArray(ZvxObj* s)
{
    return g_ops.isStreamArray ? g_ops.isStreamArray(s) : typeKind(s) == TD_TR_STREAM_ARRAY;
}
bool isFiber(ZvxObj* s) { return g_ops.isFiber ? g_ops.isFiber(s) : typeKind(s) == TD_TR_FIBER; }
bool isSubFiber(ZvxObj* s)
{
    if (g_ops.isSubFiber)
        return g_ops.isSubFiber(s);
    // The symbol is tested through isFiber, which may use the table, but the parent by its type
    // kind alone. A fiber directly under a stream is therefore no sub-fiber here.
    return isFiber(s) && s->parent && typeKind(s->parent) == TD_TR_FIBER;
}

// Operations on streams and stream arrays.
bool streamLike(ZvxObj* s) { return s && (isStream(s) || isStreamArray(s)); }
// Operations on streams, fibers and sub-fibers.
bool fiberLike(ZvxObj* s) { return s && (isStream(s) || isFiber(s) || isSubFiber(s)); }

// The file of a symbol: among the open files, else the one its record names.
ZvxFile* fileOf(ZvxObj* sym)
{
    if (!sym)
        return nullptr;
    if (ZvxFile* f = zvxSymGetFile(sym))
        return f;
    return ObjReaderFile(sym);
}

void* dbOf(ZvxFile* f, bool create)
{
    if (!f)
        return nullptr;
    // The new database is stored in the file record, so later calls for the same file share it. If
    // creation fails the field stays null and the next creating call tries again.
    if (!f->trPropDB && create && g_ops.create)
        f->trPropDB = g_ops.create(nullptr);
    return f->trPropDB;
}

}  // namespace

ZvxTrPropOps* zvxTrPropOps() { return &g_ops; }
void zvxTrPropOpsReset() { g_ops = ZvxTrPropOps{}; }

int zvxTrPropAdd(ZvxObj* sym)
{
    if (!streamLike(sym))
        return 1;
    void* db = dbOf(fileOf(sym), true);
    if (!db || !g_ops.addStream)
        return 1;
    // Any nonzero result of the database becomes 1, so callers see only 0 or 1.
    return g_ops.addStream(db, sym) ? 1 : 0;
}

int zvxTrPropReplace(ZvxObj* sym, ZvxObj* old)
{
    if (!streamLike(sym))
        return 1;
    void* db = dbOf(fileOf(sym), true);
    if (!db || !g_ops.redeclare)
        return 1;
    // The closing 1 is the enterUnmatched argument, which this front end fixes.
    return g_ops.redeclare(db, sym, old, 1) ? 1 : 0;
}

int zvxTrPropRemove(ZvxObj* sym)
{
    if (!streamLike(sym))
        return 1;
    // Removal does not create: a file that has no database yet refuses with 1 and stays without
    // one.
    void* db = dbOf(fileOf(sym), false);
    if (!db || !g_ops.removeStream)
        return 1;
    return g_ops.removeStream(db, sym) ? 1 : 0;
}

ZvxObj* trFilePropLookup(ZvxFile* file, int32_t fiberKey)
{
    void* db = dbOf(file, false);
    return db && g_ops.lookup ? g_ops.lookup(db, fiberKey) : nullptr;
}

ZvxObj* trFilePropLookupStream(ZvxFile* file, int32_t fiberKey)
{
    ZvxObj* fiber = trFilePropLookup(file, fiberKey);
    // Works in two steps: the key gives the fiber, and the fiber alone gives its stream, without
    // the database.
    return fiber && g_ops.findOwningStream ? g_ops.findOwningStream(fiber) : nullptr;
}

void trFileColorSchemeRemove(TrPropKey key)
{
    // A key holds no symbol, so there is no kind to check; a null file is stopped inside dbOf.
    void* db = dbOf(key.file, true);
    if (db && g_ops.clearTxColors)
        g_ops.clearTxColors(db, key.file, key.id);
}

void zvxTrColorSchemeRemove(ZvxObj* sym)
{
    if (!fiberLike(sym))
        return;
    void* db = dbOf(fileOf(sym), true);
    if (db && g_ops.clearFiberColors)
        g_ops.clearFiberColors(db, sym, 0);
}

void* trFileColorSchemeGet(TrPropKey key)
{
    // Reading settings creates the database too, unlike trFilePropLookup, which leaves a file
    // without one unchanged.
    void* db = dbOf(key.file, true);
    return db && g_ops.txColors ? g_ops.txColors(db, key.file, key.id) : nullptr;
}

void* zvxTrColorSchemeGet(ZvxObj* sym)
{
    if (!fiberLike(sym))
        return nullptr;
    void* db = dbOf(fileOf(sym), true);
    return db && g_ops.fiberColors ? g_ops.fiberColors(db, sym) : nullptr;
}

int trFileColorSchemeSet(TrPropKey key, void* settings)
{
    void* db = dbOf(key.file, true);
    if (!db || !g_ops.setTxColors)
        return 1;
    return g_ops.setTxColors(db, key.file, key.id, settings) ? 1 : 0;
}

int zvxTrColorSchemeSet(ZvxObj* sym, void* settings)
{
    if (!fiberLike(sym))
        return 1;
    void* db = dbOf(fileOf(sym), true);
    if (!db || !g_ops.setFiberColors)
        return 1;
    // The closing 0 is the `all` argument, as in the other fiber calls that take one.
    return g_ops.setFiberColors(db, sym, settings, 0) ? 1 : 0;
}

int zvxTrAttributesClear(ZvxObj* sym)
{
    if (!fiberLike(sym))
        return 1;
    void* db = dbOf(fileOf(sym), true);
    if (!db || !g_ops.clearSelection)
        return 1;
    return g_ops.clearSelection(db, sym, 0) ? 1 : 0;
}

void* zvxTrAttributesGet(ZvxObj* sym)
{
    if (!fiberLike(sym))
        return nullptr;
    void* db = dbOf(fileOf(sym), true);
    return db && g_ops.selection ? g_ops.selection(db, sym) : nullptr;
}

int zvxTrAttributesSet(ZvxObj* sym, void* attributes)
{
    if (!fiberLike(sym))
        return 1;
    void* db = dbOf(fileOf(sym), true);
    if (!db || !g_ops.setSelection)
        return 1;
    return g_ops.setSelection(db, sym, attributes, 0) ? 1 : 0;
}

void* trFilePropDB(ZvxFile* file) { return dbOf(file, false); }
void* trFilePropDBEnsure(ZvxFile* file) { return dbOf(file, true); }
// The symbol forms make no kind check: any symbol whose file can be found gives that file's
// database.
void* zvxTrPropDB(ZvxObj* sym) { return dbOf(fileOf(sym), false); }
void* zvxTrPropDBEnsure(ZvxObj* sym) { return dbOf(fileOf(sym), true); }

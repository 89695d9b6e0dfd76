// Per-file transaction property access: the front end to the transaction property
// database of a log file, made on first use and kept in the file record.
//
// The database itself belongs to the transaction layer, which fills the operation table
// below by an explicit call (an empty entry behaves as a database that refuses or has
// nothing). The kind predicates default to the symbol's type kind when their entries are
// empty. Failures (NULL arguments, a kind the operation does not accept, a symbol with no
// file, a database that cannot be made) give 1, NULL or nothing before the database is
// called; nothing is reported.
#pragma once

#include <cstdint>

struct ZvxFile;
struct ZvxObj;

/// A key of per-transaction settings: a file and a 64-bit identifier.
struct TrPropKey {
    ZvxFile* file;
    int64_t id;
};

/// Operations of the transaction property database (db is what create returned). Results
/// of int operations: 0 done, otherwise refused. Every slot is filled by txn's install
/// call, trReadSideRegister (the database in tr_locations, the symbol tests in
/// tr_symbols).
struct ZvxTrPropOps {
    void* (*create)(void* owner);
    ZvxObj* (*lookup)(void* db, int32_t fiberKey);
    int (*addStream)(void* db, ZvxObj* stream);
    int (*redeclare)(void* db, ZvxObj* stream, ZvxObj* old, int enterUnmatched);
    int (*removeStream)(void* db, ZvxObj* stream);
    ZvxObj* (*findOwningStream)(ZvxObj* fiber);
    int (*setSelection)(void* db, ZvxObj* sym, void* attributes, int all);
    void* (*selection)(void* db, ZvxObj* sym);
    int (*clearSelection)(void* db, ZvxObj* sym, int all);
    int (*setFiberColors)(void* db, ZvxObj* sym, void* scheme, int all);
    void* (*fiberColors)(void* db, ZvxObj* sym);
    void (*clearFiberColors)(void* db, ZvxObj* sym, int all);
    int (*setTxColors)(void* db, ZvxFile* file, int64_t id, void* scheme);
    void* (*txColors)(void* db, ZvxFile* file, int64_t id);
    void (*clearTxColors)(void* db, ZvxFile* file, int64_t id);
    bool (*isStream)(ZvxObj* sym);
    bool (*isStreamArray)(ZvxObj* sym);
    bool (*isFiber)(ZvxObj* sym);
    bool (*isSubFiber)(ZvxObj* sym);
};
ZvxTrPropOps* zvxTrPropOps();
/// Empties every entry (tests).
void zvxTrPropOpsReset();

int zvxTrPropAdd(ZvxObj* sym);
int zvxTrPropReplace(ZvxObj* sym, ZvxObj* old);
int zvxTrPropRemove(ZvxObj* sym);
ZvxObj* trFilePropLookup(ZvxFile* file, int32_t fiberKey);
ZvxObj* trFilePropLookupStream(ZvxFile* file, int32_t fiberKey);
void trFileColorSchemeRemove(TrPropKey key);
void zvxTrColorSchemeRemove(ZvxObj* sym);
void* trFileColorSchemeGet(TrPropKey key);
void* zvxTrColorSchemeGet(ZvxObj* sym);
int trFileColorSchemeSet(TrPropKey key, void* settings);
int zvxTrColorSchemeSet(ZvxObj* sym, void* settings);
int zvxTrAttributesClear(ZvxObj* sym);
void* zvxTrAttributesGet(ZvxObj* sym);
int zvxTrAttributesSet(ZvxObj* sym, void* attributes);
void* trFilePropDB(ZvxFile* file);
void* trFilePropDBEnsure(ZvxFile* file);
void* zvxTrPropDB(ZvxObj* sym);
void* zvxTrPropDBEnsure(ZvxObj* sym);
